/*
 * Computes each channel's statistics in two passes: running sums give the mean and the sample
 * deviation, then a second pass around that mean gives the RMS deviation.
 */
#include "plate/zero_statistics.h"

#include <cmath>

namespace ravurevare {

namespace {
constexpr int kChannels = 3;
}  // namespace

ZeroStatistics zeroStatistics(const BoundedArray2D<std::int32_t>& data, std::int32_t n) {
    ZeroStatistics result;
    const double count = n;
    for (int c = 0; c < kChannels; ++c) {
        double sum = 0.0;
        double sumOfSquares = 0.0;
        for (std::int32_t s = 0; s < n; ++s) {
            const double x = data(c, s);
            sum += x;
            sumOfSquares += x * x;
        }
        // n·Σx² − (Σx)² is n(n−1) times the sample variance: counts 1 and 3 give 2·10 − 16 = 4,
        // and √(4 / (1·2)) ≈ 1.414; a non-positive spread, as for a single sample or all-equal
        // counts, yields 0.
        const double spread = count * sumOfSquares - sum * sum;
        result.sampleDeviation[c] = spread > 0.0 ? std::sqrt(spread / ((count - 1.0) * count)) : 0.0;
        result.average[c] = sum / count;
        double squaredDeviations = 0.0;
        for (std::int32_t s = 0; s < n; ++s) {
            const double deviation = result.average[c] - data(c, s);
            squaredDeviations += deviation * deviation;
        }
        result.rmsDeviation[c] = std::sqrt(squaredDeviations / count);
    }
    return result;
}

}  // namespace ravurevare
