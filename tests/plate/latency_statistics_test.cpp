// The latency figures' arithmetic: nearest-rank percentiles over known sets, the histogram's
// resolution above its exact range, the longest wait kept exactly, and the passes counted.

#include "plate/latency_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravurevare {
namespace {

LatencyStatistics withWaits(const std::vector<std::int64_t>& waits) {
    LatencyStatistics statistics;
    for (const std::int64_t wait : waits) statistics.record(1'000'000, 1'000'000 + wait);
    return statistics;
}

TEST(LatencyStatisticsTest, PercentilesAreNearestRankOverTheRecordedWaits) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> waits;
        std::int64_t p50, p99, max;
    };
    std::vector<std::int64_t> hundred;  // 1..100 us, recorded backwards
    for (std::int64_t w = 100; w >= 1; --w) hundred.push_back(w);
    std::vector<std::int64_t> tail(985, 10);  // 1.5 % of the reports waited 200 us, one of them 255
    tail.insert(tail.end(), 14, 200);
    tail.push_back(255);
    const Case cases[] = {
        {"none", {}, 0, 0, 0},
        {"one", {42}, 42, 42, 42},
        {"four", {4, 1, 3, 2}, 2, 4, 4},
        {"hundred", hundred, 50, 99, 100},
        {"a slow hundredth", tail, 10, 200, 255},
        {"arrival stamped after processing", {-30, 5}, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LatencyFigures f = withWaits(c.waits).figures();
        EXPECT_EQ(f.reports, c.waits.size());
        EXPECT_EQ(f.p50Micros, c.p50);
        EXPECT_EQ(f.p99Micros, c.p99);
        EXPECT_EQ(f.maxMicros, c.max);
    }
}

TEST(LatencyStatisticsTest, LongWaitsAreResolvedToAHundredTwentyEighthAndTheLongestIsExact) {
    for (const std::int64_t wait : {256LL, 257LL, 1'000LL, 3'333LL, 999'999LL, 3'600'000'000LL}) {
        SCOPED_TRACE(wait);
        LatencyStatistics statistics = withWaits({wait, wait});
        const std::int64_t p50 = statistics.percentile(0.5);
        EXPECT_LE(p50, wait);
        EXPECT_GE(p50, wait - wait / 128);
        EXPECT_EQ(statistics.figures().maxMicros, wait);
    }
    // Beyond the histogram's range a wait counts in its last bucket, still below the exact max.
    const std::int64_t twoWeeks = 14LL * 86'400'000'000LL;
    LatencyStatistics statistics = withWaits({twoWeeks});
    EXPECT_LT(statistics.percentile(0.5), twoWeeks);
    EXPECT_GT(statistics.percentile(0.5), twoWeeks / 2);
    EXPECT_EQ(statistics.figures().maxMicros, twoWeeks);
}

TEST(LatencyStatisticsTest, PassesWithoutReportsDoNotCountAndClearStartsAfresh) {
    LatencyStatistics statistics = withWaits({7});
    for (const std::uint32_t taken : {1u, 0u, 5u, 2u, 0u}) statistics.notePass(taken);
    LatencyFigures f = statistics.figures();
    EXPECT_EQ(f.passes, 3u);
    EXPECT_EQ(f.mostPerPass, 5u);

    statistics.clear();
    f = statistics.figures();
    EXPECT_EQ(f.reports, 0u);
    EXPECT_EQ(f.maxMicros, 0);
    EXPECT_EQ(f.passes, 0u);
    EXPECT_EQ(f.mostPerPass, 0u);
    EXPECT_EQ(statistics.percentile(0.99), 0);
}

}  // namespace
}  // namespace ravurevare
