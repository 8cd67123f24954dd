// The load models at the edges of their time ranges.

#include <gtest/gtest.h>

#include "sim/load_model.h"

namespace ravurevare::sim {
namespace {

TEST(LoadModels, HoldTheirValuesUpToAndFromTheirEdges) {
    // The step takes its second value from 5000 us on, that instant included.
    const auto step = stepLoad({1, 1, 1}, {2, 2, 2}, 5'000);
    // Each row lasts 1000 us; before the start the table holds row 0, and past its end the last
    // row.
    const auto table = tableLoad({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1'000);
    // At a quarter period the sine peaks, so each channel reads the first vector plus the second:
    // 10 + 5 and 0 + 1.
    const auto sine = sineLoad({10, 0, 0}, {5, 1, 0}, 250.0);  // period 4 ms
    const auto constant = constantLoad({4, 5, 6});
    struct Case {
        const char* name;
        const LoadModel& load;
        std::int64_t t;
        Forces forces;
    };
    const Case cases[] = {
        {"step before", *step, 4'999, {1, 1, 1}},
        {"step at its time", *step, 5'000, {2, 2, 2}},
        {"table before its start", *table, -1, {1, 0, 0}},
        {"table, last microsecond of row 0", *table, 999, {1, 0, 0}},
        {"table, row 1", *table, 1'000, {2, 0, 0}},
        {"table holds its last row", *table, 1'000'000, {3, 0, 0}},
        {"sine at a quarter period", *sine, 1'000, {15, 1, 0}},
        {"constant", *constant, 123, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Forces forces = c.load.at(c.t);
        // A tolerance rather than equality, because the sine's peak is computed in floating point.
        for (std::size_t i = 0; i < forces.size(); ++i) EXPECT_NEAR(forces[i], c.forces[i], 1e-9);
    }
}

}  // namespace
}  // namespace ravurevare::sim
