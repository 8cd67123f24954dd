// The command-line tool run as a shell would run it, on simulated plates and the real clock:
// the CSV of a recording against the known simulated load, the protocol trace, the refusals.

#include "tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "sim/plate_firmware.h"
#include "sim/simulated_plates.h"

namespace ravurevare::tool {
namespace {

using ::testing::HasSubstr;

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

ToolRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "ravurevare");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runTool(static_cast<int>(argv.size()), argv.data(), {out, err, false});
    return {code, out.str(), err.str()};
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
    return fields;
}

struct Csv {
    std::vector<std::string> comments;
    std::map<std::string, std::size_t> column;
    std::vector<std::vector<double>> rows;
};

Csv readCsv(const std::string& path) {
    std::ifstream file(path);
    Csv csv;
    bool headerSeen = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind('#', 0) == 0) {
            csv.comments.push_back(line);
        } else if (!headerSeen) {
            const auto names = split(line, ',');
            for (std::size_t i = 0; i < names.size(); ++i) csv.column[names[i]] = i;
            headerSeen = true;
        } else {
            std::vector<double> row;
            for (const auto& field : split(line, ',')) row.push_back(std::stod(field));
            csv.rows.push_back(std::move(row));
        }
    }
    return csv;
}

// One sample's force noise: the converter noise through the plate's calibration diagonal, with
// the factory calibration and 5 V excitation of the simulated plates.
double forceNoise(int channel) {
    const double voltsPerCount = 10.0 / 16777216.0;
    const double diagonal = sim::PlateConfig{}.calibration[static_cast<std::size_t>(channel * 5)];
    return diagonal * sim::kSimulatedNoiseCounts * voltsPerCount / 5.0;
}

TEST(RavurevareToolTest, RecordingFromSimulatedPlatesShowsTheirLoadAfterZeroing) {
    const std::string output = ::testing::TempDir() + "ravurevare_record_test.csv";
    const std::string trace = ::testing::TempDir() + "ravurevare_record_test.trace";
    constexpr int kSamples = 40;
    const ToolRun r = run({"record", "--sim", "2", "--rate", "100", "--samples", std::to_string(kSamples),
                       "--zero-samples", "20", "--output", output, "--trace", trace});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(output));

    const Csv csv = readCsv(output);
    ASSERT_EQ(csv.rows.size(), static_cast<std::size_t>(kSamples));
    const std::string comments = ::testing::PrintToString(csv.comments);
    EXPECT_THAT(comments, HasSubstr("plate 1 serial_number: SIM0001"));
    EXPECT_THAT(comments, HasSubstr("plate 2 serial_number: SIM0002"));
    EXPECT_THAT(comments, HasSubstr("plate 2 zero_counts:"));
    EXPECT_THAT(comments, HasSubstr("plate 1 calibration_row_2: 0 0 2000 0"));
    EXPECT_NEAR(csv.rows[1][csv.column.at("time_s")] - csv.rows[0][csv.column.at("time_s")], 0.01, 1e-9);

    for (int plate = 1; plate <= 2; ++plate) {
        const sim::Forces load = sim::simulatedLoad(plate);
        for (int c = 0; c < 3; ++c) {
            const std::size_t column = csv.column.at("p" + std::to_string(plate) + "_force_" + std::to_string(c));
            // Seven standard deviations cover the sample's noise and the zeroing run's own.
            const double tolerance = 7.0 * forceNoise(c);
            for (const auto& row : csv.rows)
                ASSERT_NEAR(row[column], load[static_cast<std::size_t>(c)], tolerance)
                    << "plate " << plate << " channel " << c;
        }
    }

    // Every trace line: milliseconds, direction, path, 17 bytes.
    std::ifstream traceFile(trace);
    const std::regex line(R"(\d+ [<>] \\\\\?\\hid#\S+( [0-9A-F]{2}){17})");
    int toPlate = 0, fromPlate = 0;
    for (std::string text; std::getline(traceFile, text);) {
        ASSERT_TRUE(std::regex_match(text, line)) << text;
        (text.find(" > ") != std::string::npos ? toPlate : fromPlate) += 1;
    }
    EXPECT_GT(toPlate, 0);
    EXPECT_GT(fromPlate, 2 * kSamples);  // at least every recorded frame came in
}

TEST(RavurevareToolTest, ListShowsEachSimulatedPlate) {
    const ToolRun r = run({"--sim", "2", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\tSIM0001\t2.1\t0 (vendor 2B9F, product 0001, any version)"));
    EXPECT_THAT(r.out, HasSubstr("\tSIM0002\t"));
}

TEST(RavurevareToolTest, RefusalsAreOneLineWithAFailingExitCode) {
    // Without --sim there is nothing to find yet, and the tool never falls back to simulation.
    const ToolRun none = run({"record", "--output", ::testing::TempDir() + "never.csv"});
    EXPECT_NE(none.exitCode, 0);
    EXPECT_THAT(none.err, HasSubstr("no plate found"));
    EXPECT_THAT(none.err, HasSubstr("--sim"));
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1);

    const ToolRun badRate = run({"record", "--sim", "1", "--rate", "-5", "--output", "x.csv"});
    EXPECT_NE(badRate.exitCode, 0);
    EXPECT_THAT(badRate.err, HasSubstr("--rate"));

    const ToolRun noCommand = run({});
    EXPECT_NE(noCommand.exitCode, 0);
}

}  // namespace
}  // namespace ravurevare::tool
