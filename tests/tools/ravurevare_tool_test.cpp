// The command-line tool run as a shell would run it, on simulated plates and the virtual clock:
// recordings against the known simulated load, what survives an interruption or a write error,
// gaps and clipping, the plates' records left alone, the refusals, the JSON outputs.

#include "tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "sim/plate_firmware.h"
#include "sim/simulated_plates.h"
#include "tool_test_support.h"

namespace ravurevare::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace ::ravurevare::tool::testing;

// One sample's force noise: the converter noise through the plate's calibration diagonal, with
// the factory calibration and 5 V excitation of the simulated plates.
double forceNoise(int channel) {
    const double voltsPerCount = 10.0 / 16777216.0;
    const double diagonal = sim::PlateConfig{}.calibration[static_cast<std::size_t>(channel * 5)];
    return diagonal * sim::kSimulatedNoiseCounts * voltsPerCount / 5.0;
}

// The first simulated plate as the tool's rig plugged it and as the tool left it.
struct FirstPlate {
    std::function<void(const sim::PlateFirmware&)> atStart, atEnd;
    ToolSetup setup(std::function<void(sim::SimBus&)> plugMore = nullptr) const {
        const auto first = [](sim::SimBus& bus) -> const sim::PlateFirmware& { return *bus.devices().front()->firmware; };
        return {true,
                [=, this](sim::SimBus& bus) {
                    if (plugMore) plugMore(bus);
                    if (atStart) atStart(first(bus));
                },
                [=, this](sim::SimBus& bus) {
                    if (atEnd) atEnd(first(bus));
                }};
    }
};

TEST(RavurevareToolTest, RecordingFromSimulatedPlatesShowsTheirLoadAfterZeroing) {
    const std::string output = tempPath("record.csv");
    const std::string trace = tempPath("record.trace");
    constexpr int kSamples = 40;
    const ToolRun r = run({"record", "--sim", "2", "--rate", "100", "--samples", std::to_string(kSamples),
                           "--zero-samples", "20", "--output", output, "--trace", trace});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "recorded 80 samples at 100 Hz from 2 plates to " + output + "\n");

    const Csv csv = readCsv(output);
    ASSERT_EQ(csv.rows.size(), 2u * kSamples);
    EXPECT_EQ(csv.comment("# status:"), "# status: complete   ");
    EXPECT_TRUE(std::regex_match(csv.comment("# started:"), std::regex("# started: [0-9-]+T[0-9:]+Z")))
        << csv.comment("# started:");
    EXPECT_EQ(csv.comment("# plate 2 serial_number:"), "# plate 2 serial_number: \"SIM0002\"");
    EXPECT_EQ(csv.comment("# plate 1 calibration_row_2:"), "# plate 1 calibration_row_2: 0 0 2000 0");
    // Shortest round trip: 26.2, not 26.2000008.
    EXPECT_THAT(csv.comment("# plate 1 converter:"), HasSubstr(" rate_hz=100 3db_hz=26.2"));
    EXPECT_THAT(csv.comment("# plate 1 zero_counts:"), HasSubstr("(zeroed now: 20 samples at 100 Hz)"));
    EXPECT_THAT(csv.comment("# plate 2 summary:"), ::testing::StartsWith("# plate 2 summary: samples=40 frames_lost=0 clipped=0 zero_sd_counts="));

    std::map<int, int> rowsOfPlate;
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        const int plate = static_cast<int>(csv.at(i, "plate"));
        const int sample = rowsOfPlate[plate]++;
        ASSERT_EQ(csv.at(i, "sample"), sample);
        ASSERT_EQ(csv.at(i, "frame"), sample);
        EXPECT_DOUBLE_EQ(csv.at(i, "time_s"), sample / 100.0);
        EXPECT_EQ(csv.at(i, "gap"), 0);
        const sim::Forces load = sim::simulatedLoad(plate);
        for (int c = 0; c < 3; ++c)
            // Seven standard deviations cover the sample's noise and the zeroing run's own.
            ASSERT_NEAR(csv.at(i, "force_" + std::to_string(c)), load[static_cast<std::size_t>(c)], 7.0 * forceNoise(c))
                << "plate " << plate << " channel " << c;
    }

    // Every trace line: milliseconds, direction, path, 17 bytes.
    const std::regex line(R"(\d+ [<>] \\\\\?\\hid#\S+( [0-9A-F]{2}){17})");
    int fromPlate = 0;
    for (const auto& text : lines(readFile(trace))) {
        ASSERT_TRUE(std::regex_match(text, line)) << text;
        if (text.find(" < ") != std::string::npos) ++fromPlate;
    }
    EXPECT_GT(fromPlate, 2 * kSamples);  // at least every recorded frame came in
}

TEST(RavurevareToolTest, RecordWithStatsPrintsEachPlatesLatencyFiguresAfterTheClosingLine) {
    const std::string output = tempPath("stats.csv");
    constexpr int kSamples = 30;
    const ToolRun r = run({"record", "--sim", "2", "--rate", "100", "--samples", std::to_string(kSamples),
                           "--zero-samples", "10", "--output", output, "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto printed = lines(r.out);
    ASSERT_EQ(printed.size(), 3u) << r.out;
    EXPECT_EQ(printed[0], "recorded 60 samples at 100 Hz from 2 plates to " + output);
    // On the virtual clock every frame is processed the moment it arrives.
    const std::regex figures(
        R"(latency plate ([12]): SIM000\1 reports=(\d+) p50_us=0 p99_us=0 max_us=0 passes=(\d+) most_per_pass=([12]))");
    for (std::size_t i = 1; i < printed.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(printed[i], m, figures)) << printed[i];
        EXPECT_EQ(m[1], std::to_string(i));
        // The recorded samples, the skipped first frame, perhaps one more before the stop.
        EXPECT_GE(std::stoi(m[2]), kSamples + 1);
        EXPECT_LE(std::stoi(m[2]), kSamples + 2);
        // One pass per report, or one fewer where a pass took two.
        EXPECT_EQ(std::stoi(m[3]), std::stoi(m[2]) - (m[4] == "2" ? 1 : 0));
    }

    // Without --stats the closing line stands alone.
    const ToolRun plain = run({"record", "--sim", "1", "--rate", "100", "--samples", "5", "--output", output, "--force"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(plain.out, Not(HasSubstr("latency")));
}

// The converter record and zero set in the plate's memory, as bytes.
std::vector<std::uint8_t> storedRecords(const sim::PlateFirmware& plate) {
    const auto& eeprom = plate.eeprom();
    return {eeprom.begin() + 0x60, eeprom.begin() + 0x88};
}

TEST(RavurevareToolTest, PlatesKeepTheirRecordsUnlessAskedToStore) {
    struct Case {
        std::vector<std::string> args;
        bool changed;
    };
    for (const Case& c : {Case{{"record", "--rate", "50", "--samples", "5", "--output", "-"}, false},
                          Case{{"zero", "--rate", "50", "--samples", "10"}, false},
                          Case{{"record", "--rate", "50", "--samples", "5", "--output", "-", "--store"}, true},
                          Case{{"zero", "--samples", "10", "--store"}, true}}) {
        std::vector<std::uint8_t> before, after;
        const FirstPlate plate{[&](const sim::PlateFirmware& p) { before = storedRecords(p); },
                               [&](const sim::PlateFirmware& p) { after = storedRecords(p); }};
        auto args = c.args;
        args.insert(args.end(), {"--sim", "1"});
        const ToolRun r = run(args, plate.setup());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after != before, c.changed) << ::testing::PrintToString(c.args);
    }
}

// The reports only look: a converter record the converter cannot run is shown as it is, never
// repaired by a write to the plate.
TEST(RavurevareToolTest, ReportsShowARecordOutOfRangeAndWriteNothing) {
    const auto plugOdd = [](sim::SimBus& bus) {
        sim::PlateConfig config;
        config.serialNumber = u"ODD0001";
        config.adParams = {255, 0, 0x34, 0x0C};  // turbo mode 0
        sim::DeviceOptions options;
        options.vendorId = 0x2B9F;
        options.productId = 1;
        bus.plugPlate(std::move(config), std::move(options));
    };
    const auto odd = [](sim::SimBus& bus) -> const sim::PlateFirmware& { return *bus.devices().back()->firmware; };
    for (const char* command : {"list", "info", "status"}) {
        std::vector<std::uint8_t> before, after;
        const ToolSetup setup{true,
                              [&](sim::SimBus& bus) {
                                  plugOdd(bus);
                                  before = storedRecords(odd(bus));
                              },
                              [&](sim::SimBus& bus) { after = storedRecords(odd(bus)); }};
        const ToolRun r = run({command, "--sim", "1", "--serial", "ODD0001", "--json"}, setup);
        ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after, before) << command << " wrote to the plate's memory";
    }
    const ToolRun info = run({"info", "--sim", "1", "--plate", "2"}, {true, plugOdd, nullptr});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("plate 2: ODD0001\n"));
    EXPECT_THAT(info.out, HasSubstr("converter (current): excitation 5 V, turbo 0, decimation 3124, out of the "
                                    "converter's range\n"));
    const auto json = nlohmann::json::parse(run({"info", "--sim", "1", "--plate", "2", "--json"}, {true, plugOdd, nullptr}).out);
    EXPECT_EQ(json.at(0).at("converter").at("in_range"), false);
    EXPECT_TRUE(json.at(0).at("converter").at("rate_hz").is_null());
}

// A plate goes by the session's number everywhere: in the reports, in a recording of it alone
// (header, rows, summary, and the files converted from it) and in a live stream.
TEST(RavurevareToolTest, APlateKeepsItsNumberInReportsRecordingsAndStreams) {
    const ToolRun info = run({"info", "--sim", "2", "--plate", "2"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, ::testing::StartsWith("plate 2: SIM0002\n"));

    const std::string output = tempPath("second.csv");
    const ToolRun record = run({"record", "--sim", "2", "--plate", "2", "--samples", "3", "--output", output});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const Csv csv = readCsv(output);
    ASSERT_EQ(csv.rows.size(), 3u);
    for (std::size_t i = 0; i < csv.rows.size(); ++i) EXPECT_EQ(csv.at(i, "plate"), 2) << "row " << i;
    EXPECT_EQ(csv.comment("# plate 2 serial_number:"), "# plate 2 serial_number: \"SIM0002\"");
    EXPECT_EQ(csv.comment("# plate 1 "), "");
    EXPECT_THAT(csv.comment("# plate 2 summary:"), ::testing::StartsWith("# plate 2 summary: samples=3 "));

    // Read back and written again, in every format that keeps the rows.
    std::vector<std::string> formats{"ndjson"};
#ifdef RAVUREVARE_HDF5
    formats.push_back("h5");
#endif
    for (const std::string& extension : formats) {
        const std::string converted = tempPath("second." + extension);
        const ToolRun convert = run({"convert", output, converted, "--force"});
        ASSERT_EQ(convert.exitCode, 0) << extension << ": " << convert.err;
        const std::string back = tempPath("second_back.csv");
        const ToolRun again = run({"convert", converted, back, "--force"});
        ASSERT_EQ(again.exitCode, 0) << extension << ": " << again.err;
        EXPECT_EQ(readFile(back), readFile(output)) << extension;
    }

    const ToolRun stream = run({"stream", "--sim", "2", "--plate", "2", "--samples", "2", "--format", "ndjson"});
    ASSERT_EQ(stream.exitCode, 0) << stream.err;
    const auto rows = lines(stream.out);
    ASSERT_EQ(rows.size(), 2u) << stream.out;
    for (const auto& row : rows) EXPECT_EQ(nlohmann::json::parse(row).at("plate"), 2) << row;
}

TEST(RavurevareToolTest, ZeroIsKeptForLaterRecordingsWithoutZeroing) {
    const ToolRun zero = run({"zero", "--sim", "1", "--samples", "50"});
    ASSERT_EQ(zero.exitCode, 0) << zero.err;
    EXPECT_THAT(zero.out, HasSubstr("plate 1: SIM0001\n  average: "));
    EXPECT_THAT(zero.out, HasSubstr("kept for ravurevare recordings"));

    const std::string output = tempPath("kept_zero.csv");
    const ToolRun r = run({"record", "--sim", "1", "--no-zero", "--samples", "20", "--output", output});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Csv csv = readCsv(output);
    EXPECT_THAT(csv.comment("# plate 1 zero_counts:"), HasSubstr("(kept by ravurevare zero at "));
    // The kept zero removes the bridge offset, so the plate shows its load.
    const sim::Forces load = sim::simulatedLoad(1);
    for (std::size_t i = 0; i < csv.rows.size(); ++i) EXPECT_NEAR(csv.at(i, "force_2"), load[2], 7.0 * forceNoise(2));
}

// Raises `signal` once the plates have sent `frames` data frames, or at 60 s of virtual time so
// that a run that never sees it still ends. It comes twice, as `timeout` sends it (to the tool
// and to its process group).
ToolSetup signalAfter(int signal, int frames) {
    auto seen = std::make_shared<int>(0);
    return {true, [=](sim::SimBus& bus) {
                bus.setObserver([=](sim::Micros when, sim::Direction direction, const std::string&,
                                    const std::uint8_t* bytes, std::size_t) {
                    if (direction == sim::Direction::FromPlate && bytes[1] == 9) ++*seen;
                    if (*seen == frames || (when > 60'000'000 && *seen >= 0)) {
                        *seen = -1000000000;
                        std::raise(signal);
                        std::raise(signal);
                    }
                });
            },
            nullptr};
}

TEST(RavurevareToolTest, ASignalEndsTheRecordingWithEverySampleReceivedInAValidFile) {
    struct Case {
        int signal;
        std::vector<std::string> limit;
        int exitCode;
    };
    // 128 + the signal whether or not the run had a length: the shell's code for a program the
    // signal ended. SIGHUP is a closed terminal or a dropped SSH session.
    std::vector<Case> cases{Case{SIGINT, {}, 130}, Case{SIGINT, {"--samples", "100000"}, 130},
                            Case{SIGTERM, {"--duration", "3600"}, 143}};
#ifdef SIGHUP  // Windows has no hang-up
    cases.push_back(Case{SIGHUP, {"--duration", "3600"}, 129});
#endif
    for (const Case& c : cases) {
        const std::string output = tempPath("interrupted.csv");
        std::vector<std::string> args{"record", "--sim", "2", "--zero-samples", "10", "--output", output};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        const ToolRun r = run(args, signalAfter(c.signal, 600));
        ASSERT_EQ(r.exitCode, c.exitCode) << c.signal << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr("interrupted: recorded "));

        const Csv csv = readCsv(output);
        EXPECT_EQ(csv.comment("# status:"), "# status: interrupted");
        EXPECT_EQ(csv.comment("# summary:"), "# summary: interrupted");
        std::size_t summed = 0;
        for (int plate = 1; plate <= 2; ++plate) {
            const std::string summary = csv.comment("# plate " + std::to_string(plate) + " summary:");
            std::smatch samples;
            ASSERT_TRUE(std::regex_search(summary, samples, std::regex("samples=(\\d+)"))) << summary;
            summed += std::stoul(samples[1]);
        }
        EXPECT_EQ(csv.rows.size(), summed);
        EXPECT_GT(csv.rows.size(), 400u);  // the frames before the signal, less the zeroing run's
        EXPECT_FALSE(std::filesystem::exists(output + ".part"));
    }
}

TEST(RavurevareToolTest, AWriteErrorFailsAtOnceWithTheSystemsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#endif
    int starts = -1;
    const FirstPlate plate{nullptr, [&](const sim::PlateFirmware& p) { starts = p.commandCounts()[24]; }};
    const ToolRun r =
        run({"record", "--sim", "1", "--no-zero", "--samples", "100", "--output", "/dev/full"}, plate.setup());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ravurevare: cannot write /dev/full: No space left on device\n");
    // Before a single run: no plate was started.
    EXPECT_EQ(starts, 0);
}

// Standard output that takes `bytes` and then fails, as a full disk or a closed pipe does.
class FailingOutput final : public std::streambuf {
public:
    explicit FailingOutput(std::streamsize bytes) : left_(bytes) {}

private:
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        if (n > left_) return left_ = 0;
        left_ -= n;
        return n;
    }
    std::streamsize left_;
};

TEST(RavurevareToolTest, AWriteErrorDuringARecordingStopsThePlatesAtOnce) {
    FailingOutput failing(100 * 1024);
    std::ostream out(&failing);
    std::ostringstream err;
    bool acquiringAtEnd = true;
    int starts = 0;
    const FirstPlate plate{nullptr, [&](const sim::PlateFirmware& p) {
                               acquiringAtEnd = p.acquiring();
                               starts = p.commandCounts()[24];
                           }};
    const std::vector<const char*> argv{"ravurevare", "record", "--sim", "2", "--rate", "1000", "--samples",
                                        "1000000", "--zero-samples", "10", "--output", "-"};
    const int code = runTool(static_cast<int>(argv.size()), argv.data(), {out, err, false}, plate.setup());
    EXPECT_EQ(code, 1);
    EXPECT_THAT(err.str(), ::testing::StartsWith("ravurevare: cannot write standard output: "));
    EXPECT_GT(starts, 2);  // the recording had begun (after the zeroing run's start and stop)
    EXPECT_FALSE(acquiringAtEnd);
}

TEST(RavurevareToolTest, AnExistingFileSurvivesWithoutForce) {
    const std::string output = tempPath("existing.csv");
    std::ofstream(output, std::ios::binary) << "keep me\n";
    const ToolRun refused = run({"record", "--sim", "1", "--samples", "5", "--output", output});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "ravurevare: " + output + " already exists; use --force to replace it\n");
    EXPECT_EQ(readFile(output), "keep me\n");

    const ToolRun sameFile = run({"record", "--sim", "1", "--samples", "5", "--output", output, "--trace", output, "--force"});
    EXPECT_EQ(sameFile.exitCode, 2);
    EXPECT_THAT(sameFile.err, HasSubstr("--trace and --output name the same file"));
    EXPECT_EQ(readFile(output), "keep me\n");

    const ToolRun trace = run({"list", "--sim", "1", "--trace", output});
    EXPECT_EQ(trace.exitCode, 1);
    EXPECT_EQ(trace.err, "ravurevare: " + output + " already exists; use --force to replace it\n");
    EXPECT_EQ(readFile(output), "keep me\n");

    const ToolRun forced = run({"record", "--sim", "1", "--samples", "5", "--output", output, "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(readCsv(output).rows.size(), 5u);
}

// A plate whose frame 30 is out of sequence and whose channel 0 swings far beyond the
// converter's range and back.
void plugFaultyPlate(sim::SimBus& bus) {
    sim::PlateConfig config;
    config.serialNumber = u"FAULTY";
    config.noiseCounts = 100;
    config.load = sim::sineLoad({0, 0, 0}, {1500, 0, 0}, 2.0);
    sim::DeviceOptions options;
    options.vendorId = 0x2B9F;
    options.productId = 1;
    bus.plugPlate(std::move(config), std::move(options)).firmware->faults().outOfSequenceFrames = {30};
}

TEST(RavurevareToolTest, GapsAndClippingShowInTheRowsTheSummaryAndThePlot) {
    const std::string output = tempPath("faulty.csv");
    const ToolRun r = run({"record", "--sim", "1", "--serial", "FAULTY", "--no-zero", "--samples", "100", "--output", output},
                          {true, plugFaultyPlate, nullptr});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Csv csv = readCsv(output);
    ASSERT_EQ(csv.rows.size(), 100u);
    // The plate is the session's second: the recording knows it by that number, as `list` does.
    EXPECT_EQ(csv.comment("# plate 2 serial_number:"), "# plate 2 serial_number: \"FAULTY\"");

    double lost = 0;
    int clipped = 0;
    int outOfStep = 0;
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        const double gap = csv.at(i, "gap");
        if (i > 0) {
            const bool follows = csv.at(i, "sequence") == std::fmod(csv.at(i - 1, "sequence") + 1, 256);
            EXPECT_TRUE(gap == 0 || !follows) << "row " << i;
            outOfStep += !follows;
            EXPECT_EQ(csv.at(i, "frame"), csv.at(i - 1, "frame") + 1 + gap) << "row " << i;
        }
        lost += gap;
        // Without a zero the counts are the converter's own: clipped near either end.
        const double counts = csv.at(i, "counts_0");
        EXPECT_EQ(csv.at(i, "clipped") == 1, counts >= 8388591 || counts <= -8388592) << "row " << i;
        clipped += csv.at(i, "clipped") == 1;
    }
    // The frame carries the number one too high: it and the next one do not follow on. The one
    // frame it seems to have skipped is counted as lost; the next one, repeating the number, is
    // one frame later by its time, not a round of the sequence.
    EXPECT_EQ(outOfStep, 2);
    EXPECT_EQ(lost, 1);
    EXPECT_GT(clipped, 10);
    EXPECT_LT(clipped, 90);
    EXPECT_EQ(csv.comment("# plate 2 summary:"), "# plate 2 summary: samples=100 frames_lost=" +
                                                     std::to_string(static_cast<int>(lost)) +
                                                     " clipped=" + std::to_string(clipped));

    const std::string picture = tempPath("faulty.svg");
    const ToolRun plot = run({"plot", output, "--output", picture});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    const std::string svg = readFile(picture);
    EXPECT_THAT(svg, ::testing::StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_THAT(svg, HasSubstr("class=\"gap\""));
    EXPECT_THAT(svg, HasSubstr("class=\"clipped\""));
    EXPECT_THAT(svg, HasSubstr(">plate 2, 0 s to "));
}

TEST(RavurevareToolTest, TextFromAPlateCannotBreakALineOrAField) {
    const auto plugPlate = [](sim::SimBus& bus) {
        sim::PlateConfig config;
        config.serialNumber = u"X\n1,2\"";
        sim::DeviceOptions options;
        options.vendorId = 0x2B9F;
        options.productId = 1;
        bus.plugPlate(std::move(config), std::move(options));
    };
    const std::string output = tempPath("injected.csv");
    const ToolRun r = run({"record", "--sim", "1", "--samples", "3", "--no-zero", "--output", output}, {true, plugPlate, nullptr});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Csv csv = readCsv(output);  // fails on any line that is not a comment or a whole row
    EXPECT_EQ(csv.rows.size(), 6u);
    EXPECT_EQ(csv.comment("# plate 2 serial_number:"), "# plate 2 serial_number: \"X\\n1,2\\\"\"");

    const ToolRun list = run({"list", "--sim", "1"}, {true, plugPlate, nullptr});
    EXPECT_EQ(lines(list.out).size(), 3u);
    EXPECT_THAT(list.out, HasSubstr("\tX\\n1,2\"\t"));
}

TEST(RavurevareToolTest, JsonOutputsParse) {
    for (const char* command : {"list", "info", "status", "zero"}) {
        const ToolRun r = run({command, "--sim", "2", "--json"});
        ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
        const auto json = nlohmann::json::parse(r.out);
        ASSERT_EQ(json.size(), 2u) << command;
        EXPECT_EQ(json[1]["serial_number"], "SIM0002") << command;
    }
    const auto info = nlohmann::json::parse(run({"info", "--sim", "1", "--json"}).out)[0];
    EXPECT_EQ(info["calibration"][2][2], 2000);
    EXPECT_EQ(info["converter"]["rate_hz"], 100);
    EXPECT_EQ(info["last_calibration"]["date"], nullptr);
    const auto status = nlohmann::json::parse(run({"status", "--sim", "1", "--json"}).out)[0];
    EXPECT_NEAR(status["temperature_c"]["actual"].get<double>(), 24.0, 0.01);
    EXPECT_EQ(status["state"]["analog_power"], true);

    for (const char* command : {"record", "stream"}) {
        std::vector<std::string> args{command, "--sim", "2", "--samples", "3", "--format", "ndjson"};
        if (std::string(command) == "record") args.insert(args.end(), {"--output", "-", "--zero-samples", "5"});
        const ToolRun r = run(args);
        ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
        std::map<std::string, int> types;
        for (const auto& line : lines(r.out)) types[nlohmann::json::parse(line)["type"]] += 1;
        std::map<std::string, int> expected{{"sample", 6}};
        if (std::string(command) == "record") expected.insert({{"header", 1}, {"summary", 1}});
        EXPECT_EQ(types, expected) << command;
    }
}

TEST(RavurevareToolTest, UsageErrorsExitTwoAndNameTheBadWord) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    for (const Case& c : {Case{{"frob"}, 2, "unknown command 'frob'"},
                          Case{{"--sim", "2", "frob"}, 2, "unknown command 'frob'"},
                          Case{{}, 2, "A subcommand is required"},
                          Case{{"record", "--rate", "abc", "--output", "x"}, 2, "abc"},
                          Case{{"record", "--rate", "nan", "--output", "x"}, 2, "nan"},
                          Case{{"record", "--rate", "5000", "--output", "x"}, 2, "5000"},
                          Case{{"record", "--format", "xml", "--output", "x"}, 2, "xml"},
                          Case{{"record", "--samples", "5", "--duration", "5", "--output", "x"}, 2, "--duration"},
                          Case{{"list", "--sim", "1", "--serial", "NOPE"}, 1, "no plate with serial number \"NOPE\""},
                          Case{{"list", "--sim", "1", "--plate", "2"}, 1, "no plate number 2: found only 1 plate"},
                          // `list` answers "no plate found" and succeeds; a command that needs one fails.
                          Case{{"info"}, 1, "no plate found"}}) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_THAT(r.err, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ravurevare 3.0.0\n");
}

TEST(RavurevareToolTest, EnvironmentVariableSimulatesPlatesLikeTheComponent) {
#ifdef _WIN32
    ASSERT_EQ(_putenv_s("RAVUREVARE_SIMULATE", "3"), 0);
#else
    ASSERT_EQ(setenv("RAVUREVARE_SIMULATE", "3", 1), 0);
#endif
    const ToolRun r = run({"list", "--plate", "3"});
#ifdef _WIN32
    _putenv_s("RAVUREVARE_SIMULATE", "");
#else
    unsetenv("RAVUREVARE_SIMULATE");
#endif
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\tSIM0003\t"));
}

}  // namespace
}  // namespace ravurevare::tool
