// A triggered trial on a simulated plate whose load steps on (and off) at known times, on the
// virtual clock: the trial starts exactly --pre before the crossing frame and ends --post after
// it, or when the load goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "sim/plate_firmware.h"
#include "tool_error.h"
#include "tool_test_support.h"
#include "recording_reader.h"
#include "trial_files.h"
#include "trial_gate.h"

namespace ravurevare::tool {
namespace {

using namespace ::ravurevare::tool::testing;

// Nothing, then 100 on the third component from each step's `on` to its `off` (bus
// microseconds).
struct Step {
    std::int64_t on, off;
};

class StepLoad final : public sim::LoadModel {
public:
    explicit StepLoad(std::vector<Step> steps) : steps_(std::move(steps)) {}
    sim::Forces at(std::int64_t t) const override {
        for (const Step& s : steps_)
            if (t >= s.on && t < s.off) return {0, 0, 100.0};
        return {0, 0, 0};
    }

private:
    std::vector<Step> steps_;
};

// `interruptAt` (bus microseconds, 0: never): Ctrl-C then.
ToolSetup stepPlate(std::vector<Step> steps, std::int64_t interruptAt = 0) {
    return {true, [steps, interruptAt](sim::SimBus& bus) {
                if (interruptAt > 0)
                    bus.setObserver([interruptAt, raised = false](sim::Micros when, sim::Direction, const std::string&,
                                                                  const std::uint8_t*, std::size_t) mutable {
                        if (raised || when < interruptAt) return;
                        raised = true;
                        std::raise(SIGINT);
                    });
                sim::PlateConfig config;
                config.serialNumber = u"STEP";
                config.noiseCounts = 0;
                config.load = std::make_shared<StepLoad>(steps);
                sim::DeviceOptions options;
                options.vendorId = 0x2B9F;
                options.productId = 1;
                bus.plugPlate(std::move(config), std::move(options));
            },
            nullptr};
}

TEST(TriggeredTrialTest, StartsPreBeforeTheStepAndEndsPostAfterItOrWhenTheLoadGoes) {
    struct Case {
        std::int64_t offMicros;  // the load goes
        double secondsAfter;     // the trial's length after the crossing
    };
    // --post 1 ends the trial a second after the crossing; a load that goes after 0.4 s ends it
    // there (the last row is the last loaded frame).
    for (const Case c : {Case{10'000'000, 1.0}, Case{3'400'000, 0.4}}) {
        const std::string output = tempPath("trial.csv");
        const ToolRun r = run({"record", "--sim", "1", "--serial", "STEP", "--rate", "1000", "--zero-samples", "10",
                               "--trigger", "force2>50", "--pre", "0.5", "--post", "1", "--duration", "20", "--output",
                               output},
                              stepPlate({{3'000'000, c.offMicros}}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Csv csv = readCsv(output);
        std::size_t crossing = 0;
        while (crossing < csv.rows.size() && csv.at(crossing, "force_2") <= 50) ++crossing;
        ASSERT_LT(crossing, csv.rows.size()) << "no row above the threshold";
        ASSERT_GT(crossing, 0u);
        EXPECT_LT(csv.at(crossing - 1, "force_2"), 1.0);  // the step itself, not noise
        const double rate = csv.at(1, "frame") / csv.at(1, "time_s");
        // The plate's nearest rate to 1000 Hz is not 1000 Hz: times are whole frames of it.
        EXPECT_EQ(crossing, static_cast<std::size_t>(std::llround(0.5 * rate)));
        EXPECT_EQ(csv.at(0, "frame"), csv.at(crossing, "frame") - std::llround(0.5 * rate));
        EXPECT_NEAR(csv.at(crossing, "time_s") - csv.at(0, "time_s"), 0.5, 0.5 / rate);
        EXPECT_EQ(csv.at(0, "sample"), 0);
        const double after = static_cast<double>(csv.rows.size() - 1 - crossing);
        if (c.secondsAfter == 1.0)
            EXPECT_EQ(after, std::llround(rate));
        else
            EXPECT_NEAR(after, c.secondsAfter * rate, 1.0);
        EXPECT_GT(csv.at(csv.rows.size() - 1, "force_2"), 50);
        for (std::size_t i = 1; i < csv.rows.size(); ++i)
            ASSERT_EQ(csv.at(i, "frame"), csv.at(i - 1, "frame") + 1) << "row " << i;
        // The plate is the session's second, and the recording knows it by that number.
        EXPECT_EQ(csv.comment("# plate 2 summary:").rfind("# plate 2 summary: samples=" + std::to_string(csv.rows.size()), 0), 0u)
            << csv.comment("# plate 2 summary:");
    }
}

// The row where the load crossed the threshold; fails the test when there is none.
std::size_t crossingRow(const Csv& csv) {
    std::size_t crossing = 0;
    while (crossing < csv.rows.size() && csv.at(crossing, "force_2") <= 50) ++crossing;
    EXPECT_LT(crossing, csv.rows.size()) << "no row above the threshold";
    return crossing;
}

TEST(TriggeredTrialTest, NumberedTrialsEachStartPreBeforeTheirOwnStep) {
    // Two steps of 0.3 s, 2 s apart; a third never comes, so a run asking for three trials
    // ends (at --duration) with two files and none for the third.
    const std::vector<Step> steps{{3'000'000, 3'300'000}, {5'000'000, 5'300'000}};
    {
        const std::string name = tempPath("trials.csv");
        const std::string first = tempPath("trials-001.csv");
        const std::string second = tempPath("trials-002.csv");
        const std::string third = tempPath("trials-003.csv");
        for (const auto& old : {first, second, third}) std::filesystem::remove(old);
        const ToolRun r = run({"record", "--sim", "1", "--serial", "STEP", "--rate", "1000", "--zero-samples", "10",
                               "--trigger", "force2>50", "--pre", "0.5", "--post", "1", "--trials", "3", "--duration",
                               "8", "--meta", "subject=S01", "--output", name},
                              stepPlate(steps));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::HasSubstr("recorded 2 of 3 trials to " + first + " to " + second));
        EXPECT_FALSE(std::filesystem::exists(name));
        EXPECT_FALSE(std::filesystem::exists(third));
        EXPECT_FALSE(std::filesystem::exists(third + ".part"));

        double stepFrame[2] = {};
        for (int k = 0; k < 2; ++k) {
            const Csv csv = readCsv(k == 0 ? first : second);
            ASSERT_FALSE(csv.rows.empty());
            const std::size_t crossing = crossingRow(csv);
            const double rate = csv.at(1, "frame") / csv.at(1, "time_s");
            EXPECT_EQ(crossing, static_cast<std::size_t>(std::llround(0.5 * rate))) << "trial " << k + 1;
            EXPECT_EQ(csv.at(0, "sample"), 0);
            EXPECT_EQ(csv.comment("# status:"), "# status: complete   ");
            EXPECT_EQ(csv.comment("# meta subject:"), "# meta subject: \"S01\"");
            EXPECT_EQ(csv.comment("# plate 1 summary:").rfind("# plate 1 summary: samples=" + std::to_string(csv.rows.size()), 0), 0u)
                << csv.comment("# plate 1 summary:");
            stepFrame[k] = csv.at(crossing, "frame");
            // The load goes after 0.3 s: the trial ends with it, before --post.
            EXPECT_NEAR(static_cast<double>(csv.rows.size() - 1 - crossing), 0.3 * rate, 1.0);
        }
        // The frames keep the run's count: the second step is 2 s after the first.
        EXPECT_NEAR(stepFrame[1] - stepFrame[0], 2.0 * (readCsv(first).at(1, "frame") / readCsv(first).at(1, "time_s")), 1.0);
    }
}

TEST(TriggeredTrialTest, CtrlCKeepsTheTrialInProgressAndLeavesNoFileForOneNotStarted) {
    struct Case {
        const char* extension;
        std::int64_t interruptAt;
        std::size_t files;  // the second one interrupted, when there are two
    };
    const std::vector<Step> steps{{3'000'000, 3'300'000}, {5'000'000, 5'300'000}};
    // During the second step; between the steps (the second trial not started).
    std::vector<Case> cases{Case{"csv", 5'100'000, 2}, Case{"csv", 4'000'000, 1}};
#ifdef RAVUREVARE_HDF5  // the Windows builds have no HDF5 library
    cases.push_back(Case{"h5", 5'100'000, 2});
#endif
    for (const Case& c : cases) {
        const std::string name = tempPath(std::string("stopped.") + c.extension);
        std::vector<std::string> files;
        for (int k = 1; k <= 3; ++k) {
            files.push_back(trialFileName(name, k));
            std::filesystem::remove(files.back());
        }
        const ToolRun r = run({"record", "--sim", "1", "--serial", "STEP", "--rate", "1000", "--zero-samples", "10",
                               "--trigger", "force2>50", "--pre", "0.5", "--post", "1", "--trials", "3", "--output",
                               name},
                              stepPlate(steps, c.interruptAt));
        ASSERT_EQ(r.exitCode, 130) << r.err;
        EXPECT_THAT(r.out, ::testing::HasSubstr("interrupted: recorded " + std::to_string(c.files) + " of 3 trials to "));
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(std::filesystem::exists(files[k]), k < c.files) << files[k];
            EXPECT_FALSE(std::filesystem::exists(files[k] + ".part")) << files[k];
            if (k >= c.files) continue;
            const auto recording = openRecording(files[k]);
            SampleRow row;
            std::size_t rows = 0, crossing = 0;
            for (; recording->next(row); ++rows)
                if (crossing == 0 && row.forces[2] > 50) crossing = rows;
            const bool interrupted = k == 1;
            EXPECT_EQ(recording->status(), interrupted ? RunStatus::Interrupted : RunStatus::Complete) << files[k];
            EXPECT_NEAR(static_cast<double>(crossing), 500, 1) << files[k];
            if (interrupted) {
                // Cut at the signal, 0.1 s into the step, not when the load went 0.2 s later.
                EXPECT_GT(rows - crossing, 50u);
                EXPECT_LT(rows - crossing, 250u);
            }
            EXPECT_EQ(recording->summaries().at(0).samples, static_cast<std::int64_t>(rows)) << files[k];
        }
    }
}

TEST(TriggeredTrialTest, NumbersTheFileBeforeItsExtension) {
    EXPECT_EQ(trialFileName("walk.h5", 1), "walk-001.h5");
    EXPECT_EQ(trialFileName("runs/day.2/walk.csv", 12), "runs/day.2/walk-012.csv");
    EXPECT_EQ(trialFileName("walk.tar.c3d", 999), "walk.tar-999.c3d");
    EXPECT_EQ(trialFileName("walk", 2), "walk-002");
}

TEST(TriggeredTrialTest, NumberedTrialsRefuseWhatTheyCannotWrite) {
    const std::string taken = tempPath("taken.csv");
    const std::string takenSecond = tempPath("taken-002.csv");
    std::filesystem::remove(tempPath("taken-001.csv"));
    std::ofstream(takenSecond, std::ios::binary) << "keep me\n";  // binary: the same bytes on Windows
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    for (const Case& c : {Case{{"--trials", "2", "--output", "t.csv"}, 2, "--trials requires --trigger"},
                          Case{{"--trigger", "force2>50", "--trials", "2", "--output", "-"}, 2, "--output must name a file"},
                          Case{{"--trigger", "force2>50", "--trials", "0", "--output", "t.csv"}, 2, "--trials"},
                          Case{{"--trigger", "force2>50", "--trials", "1000", "--output", "t.csv"}, 2, "--trials"},
                          Case{{"--trigger", "force2>50", "--trials", "2", "--output", taken}, 1,
                               takenSecond + " already exists; use --force to replace it"}}) {
        std::vector<std::string> args{"record", "--sim", "1", "--duration", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, ::testing::HasSubstr(c.message));
    }
    EXPECT_EQ(readFile(takenSecond), "keep me\n");
    EXPECT_FALSE(std::filesystem::exists(tempPath("taken-001.csv")));
}

TEST(TriggeredTrialTest, ReadsItsCondition) {
    const Trigger t = parseTrigger("force_0<-2.5");
    EXPECT_EQ(t.component, 0u);
    EXPECT_FALSE(t.above);
    EXPECT_EQ(t.threshold, -2.5);
    for (const char* bad : {"force3>1", "force2>", "force2=1", "fz>1", "force2>1 "})
        EXPECT_THROW(parseTrigger(bad), UsageError) << bad;
}

}  // namespace
}  // namespace ravurevare::tool
