#include "plate/latency_statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ravurevare {

// Values below 2 * kSubBuckets have a bucket each; above, each power of two is split into
// kSubBuckets buckets, so a bucket is never wider than 1/kSubBuckets of its values.
std::size_t LatencyStatistics::bucketOf(std::int64_t micros) {
    const auto value = static_cast<std::uint64_t>(std::clamp<std::int64_t>(micros, 0, (std::int64_t{1} << kLongestBits) - 1));
    const int magnitude = std::max(0, static_cast<int>(std::bit_width(value)) - (kSubBucketBits + 1));
    return static_cast<std::size_t>(magnitude * kSubBuckets) + static_cast<std::size_t>(value >> magnitude);
}

std::int64_t LatencyStatistics::lowestValueIn(std::size_t bucket) {
    const auto index = static_cast<std::int64_t>(bucket);
    const std::int64_t magnitude = index < 2 * kSubBuckets ? 0 : index / kSubBuckets - 1;
    return (index - magnitude * kSubBuckets) << magnitude;
}

void LatencyStatistics::record(std::int64_t arrivalMicros, std::int64_t processedMicros) {
    const std::int64_t waited = std::max<std::int64_t>(0, processedMicros - arrivalMicros);
    ++counts_[bucketOf(waited)];
    ++reports_;
    max_ = std::max(max_, waited);
}

void LatencyStatistics::notePass(std::uint32_t reports) {
    if (reports == 0) return;
    ++passes_;
    mostPerPass_ = std::max(mostPerPass_, reports);
}

void LatencyStatistics::clear() { *this = LatencyStatistics{}; }

std::int64_t LatencyStatistics::percentile(double fraction) const {
    if (reports_ == 0) return 0;
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(reports_))));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
        seen += counts_[bucket];
        // The top bucket's lowest value may lie above the longest wait, which is exact.
        if (seen >= rank) return std::min(lowestValueIn(bucket), max_);
    }
    return max_;
}

LatencyFigures LatencyStatistics::figures() const {
    return {reports_, percentile(0.5), percentile(0.99), max_, passes_, mostPerPass_};
}

}  // namespace ravurevare
