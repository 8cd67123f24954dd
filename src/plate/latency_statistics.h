#pragma once
// How long a plate's reports waited between their arrival on the host and their frame
// processing (the data events are raised there, at once), and how many reports each pass of the
// acquisition loop took from the plate. Recording a report costs a few instructions and never
// allocates: the distribution is a histogram with 128 buckets per power of two, exact below
// 256 us and within 1/128 of the value above.

#include <array>
#include <cstdint>

namespace ravurevare {

// A plain snapshot, in microseconds where it is a time, for hosts that copy it across a C API.
struct LatencyFigures {
    std::uint64_t reports = 0;        // reports measured
    std::int64_t p50Micros = 0;       // arrival to processing: median
    std::int64_t p99Micros = 0;       // 99th percentile
    std::int64_t maxMicros = 0;       // longest, exact
    std::uint64_t passes = 0;         // passes of the loop that took at least one report
    std::uint32_t mostPerPass = 0;    // most reports taken in one pass
};

class LatencyStatistics {
public:
    // A report that arrived at `arrivalMicros` reaches its processing at `processedMicros` (same
    // clock); a stamp from before the arrival counts as no wait.
    void record(std::int64_t arrivalMicros, std::int64_t processedMicros);
    // One pass of the loop has taken `reports` reports from the plate.
    void notePass(std::uint32_t reports);
    void clear();

    LatencyFigures figures() const;
    // The smallest recorded value (bucket) that at least `fraction` of the reports reach:
    // nearest rank, so 0.5 of {1, 2, 3, 4} is 2.
    std::int64_t percentile(double fraction) const;

private:
    static constexpr int kSubBucketBits = 7;
    static constexpr std::int64_t kSubBuckets = std::int64_t{1} << kSubBucketBits;  // per magnitude
    // Waits up to 2^40 us (twelve days) have buckets; anything longer counts as that long.
    static constexpr int kLongestBits = 40;
    static constexpr std::size_t kBuckets = static_cast<std::size_t>((kLongestBits - kSubBucketBits + 1) * kSubBuckets);

    static std::size_t bucketOf(std::int64_t micros);
    static std::int64_t lowestValueIn(std::size_t bucket);

    std::array<std::uint32_t, kBuckets> counts_{};
    std::uint64_t reports_ = 0;
    std::int64_t max_ = 0;
    std::uint64_t passes_ = 0;
    std::uint32_t mostPerPass_ = 0;
};

}  // namespace ravurevare
