// Recordings under the faults a lab meets, on simulated plates and the virtual clock: a host that
// stalls while frames queue up and are lost, lengths counted in each plate's own frames, a file
// system that runs out of room, two runs to one name and links planted beside it, and the small
// wrong answers of the command line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "plate_runs.h"
#include "sim/plate_firmware.h"
#include "stop_signals.h"
#include "tool.h"
#include "tool_test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace ravurevare::tool {
namespace {

using ::testing::HasSubstr;
using namespace ::ravurevare::tool::testing;
namespace fs = std::filesystem;

// Force 0 grows by a known amount per microsecond and nothing is noisy, so each sample's value
// says when the plate converted it: the truth its frame index is checked against.
constexpr double kRampPerMicro = 5e-5;

class RampLoad final : public sim::LoadModel {
public:
    sim::Forces at(std::int64_t t) const override { return {kRampPerMicro * static_cast<double>(t), 0, 0}; }
};

void plugRampPlate(sim::SimBus& bus) {
    sim::PlateConfig config;
    config.serialNumber = u"RAMP";
    config.noiseCounts = 0;
    config.load = std::make_shared<RampLoad>();
    sim::DeviceOptions options;
    options.vendorId = 0x2B9F;
    options.productId = 1;
    bus.plugPlate(std::move(config), std::move(options));
}

// Keeps the host thread for `stall` once the clock passes `at`, as a stopped process (SIGSTOP,
// SIGCONT) or a machine busy elsewhere does: the plate goes on sending and the input queue keeps
// only its newest reports.
ToolSetup stallingHost(services::Micros at, services::Micros stall) {
    auto timer = std::make_shared<std::unique_ptr<services::Timer>>();
    return {true, plugRampPlate, [timer](sim::SimBus&) { timer->reset(); },
            [timer, at, stall](services::ClockedMessageLoop& loop) {
                *timer = loop.createTimer([&loop, timer, at, stall] {
                    if (loop.clock().now() < at) return;
                    (*timer)->setEnabled(false);
                    loop.clock().sleepUntil(loop.clock().now() + stall);
                });
                (*timer)->setInterval(10);
                (*timer)->setEnabled(true);
            }};
}

double rateOf(const Csv& csv, int plate = 1) {
    std::smatch m;
    const std::string converter = csv.comment("# plate " + std::to_string(plate) + " converter:");
    EXPECT_TRUE(std::regex_search(converter, m, std::regex("rate_hz=([0-9.]+)"))) << converter;
    return std::stod(m[1]);
}

std::int64_t summaryFigure(const Csv& csv, int plate, const std::string& name) {
    const std::string summary = csv.comment("# plate " + std::to_string(plate) + " summary:");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(summary, m, std::regex(" " + name + "=(\\d+)"))) << summary;
    return m.empty() ? -1 : std::stoll(m[1]);
}

TEST(RecordingFaultsTest, AHostStallOfTwoSecondsIsCountedFrameForFrame) {
    const std::string output = tempPath("stall.csv");
    const ToolRun r = run({"record", "--sim", "1", "--serial", "RAMP", "--no-zero", "--rate", "1000", "--duration", "5",
                           "--output", output},
                          stallingHost(services::millis(4000), services::millis(2000)));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Csv csv = readCsv(output);
    ASSERT_GT(csv.rows.size(), 100u);
    const double rate = rateOf(csv, 2);  // the session's second plate
    const double periodMicros = 1e6 / rate;

    std::int64_t lost = 0, longest = 0;
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        const double truth = (csv.at(i, "force_0") - csv.at(0, "force_0")) / (kRampPerMicro * periodMicros);
        ASSERT_EQ(csv.at(i, "frame"), std::round(truth)) << "row " << i;
        ASSERT_NEAR(csv.at(i, "time_s"), csv.at(i, "frame") / rate, 1e-6) << "row " << i;  // the header rounds the rate
        if (i > 0) {
            ASSERT_EQ(csv.at(i, "gap"), csv.at(i, "frame") - csv.at(i - 1, "frame") - 1) << "row " << i;
        }
        lost += static_cast<std::int64_t>(csv.at(i, "gap"));
        longest = std::max(longest, static_cast<std::int64_t>(csv.at(i, "gap")));
    }
    // The stall lost most of its 2000 frames (the input queue kept its depth's worth).
    EXPECT_GT(longest, 1000);
    // Every frame of the 5 s is a row or counted lost, and the device time keeps up with the
    // host's.
    const auto frames = std::llround(5 * rate);
    EXPECT_EQ(summaryFigure(csv, 2, "frames_lost"), lost);
    EXPECT_EQ(summaryFigure(csv, 2, "samples") + lost, frames);
    EXPECT_EQ(csv.at(csv.rows.size() - 1, "frame"), frames - 1);
    EXPECT_NEAR(csv.at(csv.rows.size() - 1, "time_s"), csv.at(csv.rows.size() - 1, "arrival_s"), 0.005);
}

TEST(RecordingFaultsTest, ALengthIsCountedInEachPlatesFrames) {
    struct Case {
        std::string rate, duration;
        std::size_t rowsPerPlate;
    };
    // 250 Hz is one the plates have exactly; the shortest duration still records a sample.
    for (const Case& c : {Case{"250", "2", 500}, Case{"250", "0.5", 125}, Case{"100", "1e-9", 1}}) {
        const std::string output = tempPath("length.csv");
        const ToolRun r = run({"record", "--sim", "2", "--no-zero", "--rate", c.rate, "--duration", c.duration,
                               "--output", output});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Csv csv = readCsv(output);
        ASSERT_EQ(rateOf(csv), std::stod(c.rate));
        EXPECT_EQ(csv.rows.size(), 2 * c.rowsPerPlate) << c.rate << " Hz for " << c.duration << " s";
        EXPECT_EQ(summaryFigure(csv, 1, "samples"), static_cast<std::int64_t>(c.rowsPerPlate));
        EXPECT_EQ(summaryFigure(csv, 2, "samples"), static_cast<std::int64_t>(c.rowsPerPlate));
    }
}

TEST(RecordingFaultsTest, PlatesAtDifferentRatesRecordTheSameTime) {
    SessionSetup setup;
    setup.simulatedPlates = 2;
    setup.virtualClock = true;
    ToolSession session(setup);
    std::ostringstream unused;
    TerminalProgress progress(unused, false);
    const auto plates = session.openPlates({}, progress);
    plates[0]->setRate(500.0);
    plates[1]->setRate(1000.0);
    CaptureLimits limits;
    limits.durationS = 1;
    std::map<int, std::int64_t> rows;
    const StopSignals stop;
    const auto result = capturePlates(session, plates, limits, stop,
                                      [&](const SampleRow& row) { ++rows[row.plate]; }, progress);
    ASSERT_EQ(result.status, RunStatus::Complete);
    for (int plate = 1; plate <= 2; ++plate) {
        const double rate = plates[static_cast<std::size_t>(plate - 1)]->settings().rateHz;
        EXPECT_EQ(rows[plate], std::llround(rate)) << "plate " << plate << " at " << rate << " Hz";
        EXPECT_EQ(result.plates[static_cast<std::size_t>(plate - 1)].samples, rows[plate]);
    }
}

#ifndef _WIN32
// A file system with room for `bytes` of the recording: the process's file size limit makes the
// system refuse the write that would go beyond, as a full disk does.
class RoomFor {
public:
    explicit RoomFor(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~RoomFor() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};

TEST(RecordingFaultsTest, AWriteErrorKeepsWhatWasWrittenMarkedFailed) {
    const std::string output = tempPath("full.csv");
    ToolRun r{};
    {
        const RoomFor room(300 * 1024);
        r = run({"record", "--sim", "2", "--zero-samples", "10", "--rate", "1000", "--duration", "10", "--output", output});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ravurevare: cannot write " + output + ": File too large; what was written before is kept in " +
                         output + ", marked failed\n");
    const Csv csv = readCsv(output);  // whole rows only: the half-written one is cut off
    EXPECT_EQ(csv.comment("# status:"), "# status: failed     ");
    EXPECT_GT(csv.rows.size(), 1000u);
    std::map<int, double> next;
    for (std::size_t i = 0; i < csv.rows.size(); ++i) {
        const int plate = static_cast<int>(csv.at(i, "plate"));
        ASSERT_EQ(csv.at(i, "sample"), next[plate]++) << "row " << i;
    }
    EXPECT_LE(fs::file_size(output), 300u * 1024);
    EXPECT_FALSE(fs::exists(output + ".part"));
}

// A numbered trial is written like a single recording: a write error keeps it, marked failed.
TEST(RecordingFaultsTest, AWriteErrorKeepsTheTrialInProgressMarkedFailed) {
    const std::string output = tempPath("full_trials.csv");
    const std::string first = tempPath("full_trials-001.csv");
    fs::remove(first);
    ToolRun r{};
    {
        // The ramp crosses 20 about 0.4 s after zeroing and stays above: the trial runs into the
        // limit long before its 10 s are over.
        const RoomFor room(200 * 1024);
        r = run({"record", "--sim", "1", "--serial", "RAMP", "--zero-samples", "10", "--rate", "1000", "--trigger",
                 "force0>20", "--post", "10", "--trials", "2", "--output", output},
                {true, plugRampPlate, nullptr});
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ravurevare: cannot write " + first + ": File too large; what was written before is kept in " +
                         first + ", marked failed\n");
    const Csv csv = readCsv(first);
    EXPECT_EQ(csv.comment("# status:"), "# status: failed     ");
    EXPECT_GT(csv.rows.size(), 500u);
    for (std::size_t i = 0; i < csv.rows.size(); ++i) ASSERT_EQ(csv.at(i, "sample"), static_cast<double>(i));
    EXPECT_FALSE(fs::exists(first + ".part"));
    EXPECT_FALSE(fs::exists(tempPath("full_trials-002.csv")));
}

TEST(RecordingFaultsTest, ARunWritesOnlyItsOwnPartFileAndNeverOverAnotherFile) {
    const std::string output = tempPath("same.csv");
    const std::string victim = tempPath("victim.txt");
    // A part file left by a killed run, and a link planted at the next part name.
    std::ofstream(output + ".part", std::ios::binary) << "stale\n";
    std::ofstream(victim, std::ios::binary) << "victim\n";
    fs::remove(output + ".1.part");
    fs::create_symlink(victim, output + ".1.part");

    // A second run to the same name starts and ends while the first one records.
    ToolRun second{};
    int frames = 0;
    ToolSetup first{true, [&](sim::SimBus& bus) {
                        bus.setObserver([&](sim::Micros, sim::Direction direction, const std::string&,
                                            const std::uint8_t* bytes, std::size_t) {
                            if (direction != sim::Direction::FromPlate || bytes[1] != 9 || ++frames != 200) return;
                            second = run({"record", "--sim", "1", "--no-zero", "--samples", "50", "--output", output});
                        });
                    },
                    nullptr};
    const ToolRun r = run({"record", "--sim", "1", "--no-zero", "--samples", "300", "--output", output}, first);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::string kept = output + ".2.part";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ravurevare: " + output + " appeared while recording (another run?); this recording is kept in " +
                         kept + "\n");
    EXPECT_EQ(readCsv(output).rows.size(), 50u);
    const Csv firstRun = readCsv(kept);
    EXPECT_EQ(firstRun.rows.size(), 300u);
    EXPECT_EQ(firstRun.comment("# status:"), "# status: complete   ");
    EXPECT_EQ(readFile(output + ".part"), "stale\n");
    EXPECT_EQ(readFile(victim), "victim\n");
    EXPECT_TRUE(fs::is_symlink(output + ".1.part"));
    for (const auto& name : {output + ".part", output + ".1.part", kept}) fs::remove(name);
}
#endif

TEST(RecordingFaultsTest, TheCommandLineRefusesWhatWouldRecordNothingOrElsewhere) {
    struct Case {
        std::string simulate;  // RAVUREVARE_SIMULATE; empty: unset
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {Case{"", {"record", "--sim", "1", "--output", ""}, "--output: the name is empty"},
                          Case{"", {"record", "--duration", "-1", "--output", "x"},
                               "--duration: Value -1 is not a number above 0 and at most 1e+09"},
                          Case{"", {"record", "--duration", "1e308", "--output", "x"}, "1e308 is not a number above 0"},
                          Case{"", {"record", "--samples", "0", "--output", "x"}, "Value 0 is not a number above 0"},
                          Case{"17", {"list"}, "RAVUREVARE_SIMULATE=17 is not a number of simulated plates from 1 to 16"},
                          Case{"abc", {"list"}, "RAVUREVARE_SIMULATE=abc is not a number"}}) {
        if (!c.simulate.empty()) {
#ifdef _WIN32
            _putenv_s("RAVUREVARE_SIMULATE", c.simulate.c_str());
#else
            setenv("RAVUREVARE_SIMULATE", c.simulate.c_str(), 1);
#endif
        }
        const ToolRun r = run(c.args);
#ifdef _WIN32
        _putenv_s("RAVUREVARE_SIMULATE", "");
#else
        unsetenv("RAVUREVARE_SIMULATE");
#endif
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(c.args) << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
        EXPECT_LT(r.err.size(), 200u) << r.err;
        EXPECT_FALSE(fs::exists("x"));
    }
}

// Ctrl-C while zeroing stops the run as it stops a recording: 128 + the signal.
TEST(RecordingFaultsTest, ASignalWhileZeroingExitsWithTheSignalsCode) {
    auto seen = std::make_shared<int>(0);
    const ToolSetup interrupt{true, [=](sim::SimBus& bus) {
                                  bus.setObserver([=](sim::Micros, sim::Direction direction, const std::string&,
                                                      const std::uint8_t* bytes, std::size_t) {
                                      if (direction == sim::Direction::FromPlate && bytes[1] == 9 && ++*seen == 20)
                                          std::raise(SIGINT);
                                  });
                              },
                              nullptr};
    const std::string output = tempPath("zeroing.csv");
    const ToolRun r = run({"record", "--sim", "1", "--zero-samples", "1000", "--output", output}, interrupt);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(r.err, "ravurevare: interrupted while zeroing\n");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output + ".part"));
}

}  // namespace
}  // namespace ravurevare::tool
