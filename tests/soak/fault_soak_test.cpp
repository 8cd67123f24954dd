// Sixteen plates under a seeded schedule of faults, for a few minutes of virtual time: the
// soak's invariants hold, the schedule really met its faults, and a seed replays exactly.

#include <gtest/gtest.h>

#include "soak/fault_soak.h"

namespace ravurevare::soak {
namespace {

// AddressSanitizer keeps freed memory in quarantine, so the resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTellsLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryTellsLeaks = false;
#else
constexpr bool kResidentMemoryTellsLeaks = true;
#endif
#else
constexpr bool kResidentMemoryTellsLeaks = true;
#endif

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

// Plates unplugged and plugged again for minutes leave nothing behind: the simulated bus
// forgets the devices that are gone and the system's handle table reuses its slots, so both end
// no larger than a few plates' worth, however many plugs the run saw, and the runs started
// meanwhile leave no acquisition loops piled up on the stack. The resident memory is
// sampled every minute; its bound here only catches a gross leak, since the first minutes still
// bring pools and queues up to their working size (`./run soak 24` checks 1 MiB per day).
TEST(FaultSoakTest, NothingGrowsWhilePlatesComeAndGo) {
    constexpr int kPlates = 16;
    const SoakOptions options{.seed = 5,
                              .duration = services::millis(4 * 60'000),
                              .plates = kPlates,
                              .memorySampleEvery = kResidentMemoryTellsLeaks ? services::millis(60'000) : 0,
                              .memoryGrowthBound = 16 << 20};
    const SoakResult result = runFaultSoak(options);
    const std::string replay = "replay: tests/soak/ravurevare_soak --seconds 240 --memory-every 60 --seed 5\n" +
                               describe(result);
    EXPECT_TRUE(result.violations.empty()) << replay;
    EXPECT_GT(result.counts.unplugs, kPlates) << replay;
    // The plates on the bus, and at most a few gone ones whose handles were still open at the
    // last plug.
    EXPECT_LE(result.devicesKept, kPlates + kPlates / 4u) << replay;
    // Per plate: its two handles, its two events and the brief open of discovery.
    EXPECT_LE(result.handleSlots, 5u * kPlates) << replay;
    // The runs started while a loop ran joined it; no handler here waits for a plate.
    EXPECT_EQ(result.deepestLoops, 1) << replay;
#if defined(__linux__)
    EXPECT_EQ(result.residentBytes.size(), kResidentMemoryTellsLeaks ? 4u : 0u) << replay;
#endif
}

TEST(FaultSoakTest, TheSameSeedGivesTheSameRun) {
    const SoakOptions options{.seed = 7, .duration = services::millis(20'000), .plates = 4};
    EXPECT_EQ(describe(runFaultSoak(options)), describe(runFaultSoak(options)));
}

}  // namespace
}  // namespace ravurevare::soak
