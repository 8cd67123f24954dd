// A triggered trial on a simulated plate whose load steps on (and off) at known times, on the
// virtual clock: the trial starts exactly --pre before the crossing frame and ends --post after
// it, or when the load goes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sim/plate_firmware.h"
#include "tool_error.h"
#include "tool_test_support.h"
#include "trial_gate.h"

namespace ravurevare::tool {
namespace {

using namespace ::ravurevare::tool::testing;

// Nothing, then 100 on the third component from `on` to `off` (bus microseconds).
class StepLoad final : public sim::LoadModel {
public:
    StepLoad(std::int64_t on, std::int64_t off) : on_(on), off_(off) {}
    sim::Forces at(std::int64_t t) const override { return {0, 0, t >= on_ && t < off_ ? 100.0 : 0.0}; }

private:
    std::int64_t on_, off_;
};

ToolSetup stepPlate(std::int64_t on, std::int64_t off) {
    return {true, [on, off](sim::SimBus& bus) {
                sim::PlateConfig config;
                config.serialNumber = u"STEP";
                config.noiseCounts = 0;
                config.load = std::make_shared<StepLoad>(on, off);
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
                              stepPlate(3'000'000, c.offMicros));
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
