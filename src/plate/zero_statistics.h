#pragma once
// The statistics that end a zeroing run: per channel the mean of the stored counts, their sample
// standard deviation (divisor n - 1) and their root-mean-square deviation from the mean
// (divisor n), all in counts.

#include <array>
#include <cstdint>

#include "common/bounded_array_2d.h"

namespace ravurevare {

struct ZeroStatistics {
    std::array<double, 3> average{};
    std::array<double, 3> sampleDeviation{};
    std::array<double, 3> rmsDeviation{};
};

// Over the first n samples of each of the three channels of `data` (channel, sample).
ZeroStatistics zeroStatistics(const BoundedArray2D<std::int32_t>& data, std::int32_t n);

}  // namespace ravurevare
