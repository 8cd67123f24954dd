// Sixteen plates under a seeded schedule of faults, for a few minutes of virtual time: the
// soak's invariants hold, the schedule really met its faults, and a seed replays exactly.

#include <gtest/gtest.h>

#include "soak/fault_soak.h"

namespace ravurevare::soak {
namespace {

TEST(FaultSoakTest, SixteenPlatesKeepEveryFrameAndTheCollectionThroughASeededScheduleOfFaults) {
    for (const std::uint64_t seed : {1u, 2u}) {
        const SoakResult result = runFaultSoak({.seed = seed, .duration = services::millis(40'000), .plates = 16});
        const std::string replay = "replay: tests/soak/ravurevare_soak --seconds 40 --seed " + std::to_string(seed) + "\n" +
                                   describe(result);
        EXPECT_TRUE(result.violations.empty()) << replay;
        const SoakCounts& c = result.counts;
        EXPECT_GT(c.unplugs, 0) << replay;
        EXPECT_GT(c.garbageReports, 0) << replay;
        EXPECT_GT(c.shortReports, 0) << replay;
        EXPECT_GT(c.commandsDuringRuns, 0) << replay;
        EXPECT_GT(c.stalls, 0) << replay;
        EXPECT_GT(c.readTimeouts, 0) << replay;
        EXPECT_GT(c.removals, 0) << replay;
        // Most frames reach the host: the faults are windows, not the rule.
        EXPECT_GT(c.framesDelivered, c.framesRead * 9 / 10) << replay;
    }
}

TEST(FaultSoakTest, TheSameSeedGivesTheSameRun) {
    const SoakOptions options{.seed = 7, .duration = services::millis(20'000), .plates = 4};
    EXPECT_EQ(describe(runFaultSoak(options)), describe(runFaultSoak(options)));
}

}  // namespace
}  // namespace ravurevare::soak
