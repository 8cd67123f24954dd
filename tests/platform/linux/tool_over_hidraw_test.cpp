// The command-line tool without --sim, as a shell runs it, finds and records the plates on the
// hidraw nodes through the Linux backend, and `doctor` reports on them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "sim/simulated_plates.h"
#include "support/hidraw_emulation/emulated_plates.h"
#include "tool.h"

namespace ravurevare::platform {
namespace {

using ::testing::HasSubstr;

// Holds one run's exit code with everything written to each stream, so a failed assertion can
// print the error text beside it.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Puts the program name in front as argv[0], as a shell does, then passes pointers into the
// strings of args, which outlive the call; the tool writes into the two string streams rather than
// the real console.
ToolRun runTool(std::vector<std::string> args) {
    args.insert(args.begin(), "ravurevare");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = tool::runTool(static_cast<int>(argv.size()), argv.data(), {out, err, false});
    return {code, out.str(), err.str()};
}

// Each test builds its own emulated plates before its body and drops them after, so a test that
// plugs nothing sees no node at all.
class ToolOverHidrawTest : public ::testing::Test {
protected:
    emulation::EmulatedPlates plates;
};

TEST_F(ToolOverHidrawTest, ListWithoutAPlateSaysSoAndSucceeds) {
    const ToolRun r = runTool({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "no plate found\n");
}

TEST_F(ToolOverHidrawTest, ListAndRecordFindTwoPlatesOnTheirNodes) {
    // Two plates on the emulated bus, which expose turns into /dev/hidraw0 and /dev/hidraw1 in the
    // order they were plugged.
    const sim::SimulatedPlates simulated(plates.bus(), 2);
    plates.expose();

    const ToolRun list = runTool({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // A list line is tab-separated: index, serial, a version, the node, then a description; only
    // the first plate's whole line is checked.
    EXPECT_THAT(list.out, HasSubstr("1\tSIM0001\t2.1\t/dev/hidraw0\t0 (vendor 2B9F, product 0001, any version)\n"));
    EXPECT_THAT(list.out, HasSubstr("2\tSIM0002\t2.1\t/dev/hidraw1\t"));

    const std::string output = ::testing::TempDir() + "ravurevare_hidraw_record.csv";
    constexpr int kSamples = 50;
    const ToolRun record = runTool({"record", "--rate", "100", "--samples", std::to_string(kSamples),
                                    "--zero-samples", "20", "--force", "--output", output});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    std::ifstream csv(output);
    std::string comments;
    // Lines starting with '#' are comments; the first other line holds the column names, which the
    // count of -1 cancels out.
    int rows = -1;  // the column names come first
    for (std::string line; std::getline(csv, line);) {
        if (line.rfind('#', 0) == 0)
            comments += line + "\n";
        else
            ++rows;
    }
    // 50 samples from each of 2 plates gives 100 rows, all in the one file.
    EXPECT_EQ(rows, 2 * kSamples);  // a row per sample of each plate
    EXPECT_THAT(comments, HasSubstr("plate 1 serial_number: \"SIM0001\""));
    EXPECT_THAT(comments, HasSubstr("plate 2 serial_number: \"SIM0002\""));
}

TEST_F(ToolOverHidrawTest, DoctorDescribesEachNodeOfThePlatesAndRecordsFromThePlatesFound) {
    const sim::SimulatedPlates simulated(plates.bus(), 2);
    // The second plate's node gets report ID 5, a second interface that is not a plate's (it
    // becomes /dev/hidraw2, "interface 1 of 2"), and only an IN endpoint with bInterval 4.
    const auto nodes = plates.expose();
    plates.setFormat(nodes[1], {.reportId = 5});
    plates.addInterface(nodes[1], {.plateDescriptor = false});
    plates.setEndpoints(nodes[1], {{.address = 0x81, .bInterval = 4}});  // no interrupt OUT

    // A 0.2 s recording that must yield 200 samples per plate, i.e. 1000 samples a second.
    const ToolRun text = runTool({"doctor", "--seconds", "0.2"});
    ASSERT_EQ(text.exitCode, 0) << text.err << text.out;
    EXPECT_THAT(text.out, HasSubstr("system\tLinux "));
    EXPECT_THAT(text.out, HasSubstr("node\t/dev/hidraw0\tvendor 2B9F, product 0001, version 0100, interface 0 of 1\t"
                                    "unnumbered, input 16 bytes, output 16 bytes\tok\n"));
    EXPECT_THAT(text.out, HasSubstr("node\t/dev/hidraw1\tvendor 2B9F, product 0001, version 0100, interface 0 of 2\t"
                                    "numbered (input ID 5), input 16 bytes, output 16 bytes\tok\n"));
    // The untouched node keeps both interrupt endpoints at bInterval 1, while the changed node
    // shows its single IN endpoint and the note on the missing OUT one.
    EXPECT_THAT(text.out, HasSubstr("endpoints\t/dev/hidraw0\tinterrupt OUT 01, bInterval 1 (1ms), "
                                    "interrupt IN 81, bInterval 1 (1ms)\n"));
    EXPECT_THAT(text.out, HasSubstr("endpoints\t/dev/hidraw1\tinterrupt IN 81, bInterval 4 (4ms)\tno interrupt OUT "
                                    "endpoint: output reports go over the control pipe (SET_REPORT), slower writes\n"));
    EXPECT_THAT(text.out, HasSubstr("node\t/dev/hidraw2\t"));
    // The added interface is described with its own report sizes and passed over rather than
    // failed.
    EXPECT_THAT(text.out, HasSubstr("interface 1 of 2\tunnumbered, input 8 bytes, output 0 bytes\tnot a plate's interface"));
    EXPECT_THAT(text.out, HasSubstr("\ndmesg\t"));  // readable or not, never a failure
    EXPECT_THAT(text.out, HasSubstr("plate 1\tSIM0001\t2.1\t/dev/hidraw0\n"));
    EXPECT_THAT(text.out, HasSubstr("plate 2\tSIM0002\t2.1\t/dev/hidraw1\n"));
    EXPECT_THAT(text.out, HasSubstr("recording 1\t200 of 200 samples\tno frame lost\t0 timeouts\tlatency p50 "));
    EXPECT_THAT(text.out, HasSubstr("recording 2\t200 of 200 samples\tno frame lost\t0 timeouts\tlatency p50 "));
    // The backend's writers timed each plate's output reports, and its I/O thread's CPU is shared
    // out over the 400 frames.
    EXPECT_THAT(text.out, ::testing::ContainsRegex("writes 1\t[1-9][0-9]* output reports\tp50 [0-9]+ us, p99 "));
    // 400 frames is 200 samples from each of the two plates; the parentheses are escaped for the
    // regex.
    EXPECT_THAT(text.out, ::testing::ContainsRegex("\ncpu\tI/O thread [0-9.]+ us per frame, host thread [0-9.]+ us "
                                                   "per frame \\(400 frames\\)\n"));

    // With zero seconds nothing is recorded, so each plate's recording and the cpu entry are null,
    // while writes still hold the commands sent when the plates were opened.
    const ToolRun json = runTool({"doctor", "--json", "--seconds", "0"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    // Three nodes: the two plates' nodes and the extra interface.
    ASSERT_EQ(report["nodes"].size(), 3u);
    EXPECT_EQ(report["nodes"][1]["reports"]["numbered"], true);
    EXPECT_EQ(report["nodes"][0]["interrupt_out"], true);
    EXPECT_EQ(report["nodes"][1]["interrupt_out"], false);
    ASSERT_EQ(report["nodes"][1]["endpoints"].size(), 1u);
    EXPECT_EQ(report["nodes"][1]["endpoints"][0]["bInterval"], 4);
    EXPECT_EQ(report["nodes"][2]["usable"], true);  // passed over, not a fault
    EXPECT_TRUE(report["dmesg"].is_null() || report["dmesg"].is_array());
    EXPECT_EQ(report["plates"].size(), 2u);
    EXPECT_TRUE(report["plates"][0]["recording"].is_null());
    for (const auto& plate : report["plates"]) {
        const auto& writes = plate["writes"];
        EXPECT_GT(writes["count"], 0);  // the commands that opened the plate
        EXPECT_GT(writes["p50_us"], 0);
        EXPECT_LE(writes["p50_us"], writes["p99_us"]);
        EXPECT_LE(writes["p99_us"], writes["max_us"]);
    }
    EXPECT_TRUE(report["cpu"].is_null());  // no recording
}

TEST_F(ToolOverHidrawTest, DoctorOnSimulatedPlatesLooksForNoNode) {
    // With --sim no hidraw node is looked for; 0.1 s at 1000 samples a second gives 100 samples
    // per plate and 200 frames, and with no backend there is neither a writer to time nor an I/O
    // thread to measure.
    const ToolRun r = runTool({"doctor", "--sim", "2", "--seconds", "0.1", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    EXPECT_TRUE(report["nodes"].empty());
    ASSERT_EQ(report["plates"].size(), 2u);
    EXPECT_EQ(report["plates"][1]["serial_number"], "SIM0002");
    EXPECT_EQ(report["plates"][1]["recording"]["samples"], 100);
    EXPECT_EQ(report["plates"][1]["recording"]["frames_lost"], false);
    EXPECT_TRUE(report["plates"][1]["writes"].is_null());  // no backend writer to time them
    EXPECT_EQ(report["cpu"]["frames"], 200);
    EXPECT_TRUE(report["cpu"]["io_thread_us_per_frame"].is_null());
    EXPECT_GT(report["cpu"]["host_thread_us_per_frame"], 0);
}

}  // namespace
}  // namespace ravurevare::platform
