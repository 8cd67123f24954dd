// Round tick values and their labels for the plot's axes, over spans from millionths to
// thousands, either side of zero.

#include "axis_ticks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravurevare::tool {
namespace {

// Ticks must stay within the span, allowing 1e-12 for rounding. Labels show only the digits the
// step needs: 0 to 1.99 steps by 0.5. For -20.05 to 750.04 the ticks step by 200 and start at 0,
// since -200 lies below the span.
TEST(AxisTicksTest, TicksAtRoundValuesWithinTheSpanLabelledWithTheDigitsTheStepNeeds) {
    struct Case {
        double least, greatest;
        std::vector<std::string> labels;
    };
    for (const Case& c : {Case{0, 1.99, {"0", "0.5", "1", "1.5"}},
                          Case{-20.05, 750.04, {"0", "200", "400", "600"}},
                          Case{0.3, 0.6, {"0.3", "0.4", "0.5", "0.6"}},  // both ends, though 0.6 / 0.1 < 6
                          Case{-3.2, -0.7, {"-3", "-2.5", "-2", "-1.5", "-1"}},
                          Case{-0.25, 0.25, {"-0.2", "-0.1", "0", "0.1", "0.2"}},
                          Case{1.000001, 1.000009, {"1.000002", "1.000004", "1.000006", "1.000008"}},
                          Case{12345, 12345, {"12345"}}}) {
        // A zero-width span such as 12345 to 12345 still yields its one value as a tick.
        const AxisTicks ticks = roundTicks(c.least, c.greatest);
        std::vector<std::string> labels;
        for (const double v : ticks.values) {
            EXPECT_GE(v, c.least - 1e-12);
            EXPECT_LE(v, c.greatest + 1e-12);
            // The label takes the step, so a step of 0.000002 prints six decimals.
            labels.push_back(tickLabel(v, ticks.step));
        }
        EXPECT_EQ(labels, c.labels) << c.least << " to " << c.greatest;
    }
    // A NaN or infinite end gives no ticks, and so do reversed ends (2 above 1).
    for (const double broken : {std::nan(""), HUGE_VAL}) EXPECT_TRUE(roundTicks(0, broken).values.empty());
    EXPECT_TRUE(roundTicks(2, 1).values.empty());
}

}  // namespace
}  // namespace ravurevare::tool
