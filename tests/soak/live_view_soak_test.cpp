// The live view on four simulated plates for two virtual minutes while clients come and go
// over its real port: every kind of visit was served, and the resident memory sampled at rest
// every half minute stays flat; the same minutes with a deliberate leak fail the check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soak/live_view_soak.h"
#include "soak/resident_memory.h"

namespace ravurevare::soak {
namespace {

// Four plates at 1000 Hz for two virtual minutes (about ten seconds of real time), sampled at
// rest every half minute; `leakPerMinute` bytes are allocated, touched and kept at every minute.
LiveViewSoakResult twoMinutes(std::size_t leakPerMinute, std::vector<std::vector<char>>& leaked) {
    LiveViewSoakOptions options{.duration = services::millis(2 * 60'000),
                                .plates = 4,
                                .rateHz = 1000.0,
                                .clients = 4,
                                .memorySampleEvery = kResidentMemoryTellsLeaks ? services::millis(30'000) : 0,
                                // From the second sample on (the first may come before every kind of
                                // visit was made: 300-450 KiB less on a quiet machine), samples at rest
                                // lie within about 200 KiB of one another; the leak below adds 1 MiB
                                // between the second sample and the last.
                                .memoryGrowthBound = 512 << 10,
                                .memoryBaselineSample = 1};
    if (leakPerMinute > 0) options.onVirtualMinute = [&] { leaked.emplace_back(leakPerMinute, char{1}); };
    return runLiveViewSoak(options);
}

// Pages that read the stream and leave, pages that vanish mid-stream with a reset, reads of the
// plates' state and the page, downloads left halfway: every kind was served, the server let
// every connection go when its client went, and its memory at rest stays within the bound
// (`./run soak --live-view 24` checks 1 MiB over a day).
TEST(LiveViewSoakTest, ClientsComeAndGoAndTheMemoryStaysFlat) {
    std::vector<std::vector<char>> leaked;
    const LiveViewSoakResult result = twoMinutes(0, leaked);
    const std::string replay =
        "replay: tests/soak/ravurevare_live_view_soak --seconds 120 --memory-every 30\n" + describe(result);
    EXPECT_EQ(result.exitCode, 0) << replay;
    EXPECT_TRUE(result.violations.empty()) << replay;
    const LiveViewVisits& v = result.visits;
    EXPECT_GT(v.streams, 0) << replay;
    EXPECT_GT(v.streamsVanished, 0) << replay;
    // How many events a stream brings, and whether every answer comes within a visit's bounds,
    // depends on how busy the machine is; that every answer that came was right does not.
    EXPECT_GT(v.events, 0) << replay;
    EXPECT_GT(v.stateReads, 0) << replay;
    EXPECT_GT(v.pageReads, 0) << replay;
    EXPECT_GT(v.downloadsCut, 0) << replay;
    EXPECT_EQ(v.refused, 0) << replay;
    EXPECT_EQ(v.unreachable, 0) << replay;
#if defined(__linux__)
    EXPECT_EQ(result.residentBytes.size(), kResidentMemoryTellsLeaks ? 4u : 0u) << replay;
#endif
}

// The same minutes with 1 MiB kept at every minute: the memory check fails, and only it.
TEST(LiveViewSoakTest, TheMemoryCheckCatchesALeakOfAMebibyteAMinute) {
    if (!kResidentMemoryTellsLeaks || !residentBytes()) GTEST_SKIP() << "the resident memory says nothing here";
    std::vector<std::vector<char>> leaked;
    const LiveViewSoakResult result = twoMinutes(1 << 20, leaked);
    const std::string replay = describe(result);
    EXPECT_EQ(leaked.size(), 2u) << replay;
    ASSERT_FALSE(result.violations.empty()) << replay;
    for (const std::string& violation : result.violations)
        EXPECT_NE(violation.find("resident memory grew"), std::string::npos) << replay;
}

}  // namespace
}  // namespace ravurevare::soak
