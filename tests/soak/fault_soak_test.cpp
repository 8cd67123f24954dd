// Sixteen plates under a seeded schedule of faults, for a few minutes of virtual time: the
// soak's invariants hold, the schedule really met its faults, and a seed replays exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soak/fault_soak.h"
#include "soak/resident_memory.h"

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

// Sixteen plates for four virtual minutes, their resident memory sampled at rest every minute;
// `leakPerMinute` bytes are allocated, touched and kept at every minute, as a leak would.
SoakResult comeAndGo(std::size_t leakPerMinute, std::vector<std::vector<char>>& leaked) {
    SoakOptions options{.seed = 5,
                        .duration = services::millis(4 * 60'000),
                        .plates = 16,
                        .memorySampleEvery = kResidentMemoryTellsLeaks ? services::millis(60'000) : 0,
                        // Samples at rest lie within about 100 KiB of one another over these minutes; the leak
                        // below adds 300 KiB.
                        .memoryGrowthBound = 192 << 10};
    if (leakPerMinute > 0) options.onVirtualMinute = [&] { leaked.emplace_back(leakPerMinute, char{1}); };
    return runFaultSoak(options);
}

// Plates unplugged and plugged again for minutes leave nothing behind: the simulated bus
// forgets the devices that are gone and the system's handle table reuses its slots, so both end
// no larger than a few plates' worth, however many plugs the run saw, and the runs started
// meanwhile leave no acquisition loops piled up on the stack. The resident memory, sampled at
// rest every minute, stays within its bound (`./run soak 24` checks 1 MiB over a day).
TEST(FaultSoakTest, NothingGrowsWhilePlatesComeAndGo) {
    constexpr std::size_t kPlates = 16;
    std::vector<std::vector<char>> leaked;
    const SoakResult result = comeAndGo(0, leaked);
    const std::string replay = "replay: tests/soak/ravurevare_soak --seconds 240 --memory-every 60 --seed 5\n" +
                               describe(result);
    EXPECT_TRUE(result.violations.empty()) << replay;
    EXPECT_GT(result.counts.unplugs, static_cast<int>(kPlates)) << replay;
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

// The same minutes with 100 KiB kept at every minute: the memory check fails, and only it.
TEST(FaultSoakTest, TheMemoryCheckCatchesALeakOfAHundredKiBAMinute) {
    if (!kResidentMemoryTellsLeaks || !residentBytes()) GTEST_SKIP() << "the resident memory says nothing here";
    std::vector<std::vector<char>> leaked;
    const SoakResult result = comeAndGo(100 << 10, leaked);
    const std::string replay = describe(result);
    EXPECT_EQ(leaked.size(), 4u) << replay;
    ASSERT_FALSE(result.violations.empty()) << replay;
    for (const std::string& violation : result.violations)
        EXPECT_NE(violation.find("resident memory grew"), std::string::npos) << replay;
}

TEST(FaultSoakTest, TheSameSeedGivesTheSameRun) {
    const SoakOptions options{.seed = 7, .duration = services::millis(20'000), .plates = 4};
    EXPECT_EQ(describe(runFaultSoak(options)), describe(runFaultSoak(options)));
}

}  // namespace
}  // namespace ravurevare::soak
