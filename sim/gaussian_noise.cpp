#include "sim/gaussian_noise.h"

namespace ravurevare::sim {

// splitmix64: a full-period generator whose outputs pass the usual statistical batteries.
std::uint64_t GaussianNoise::nextBits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The sum of twelve uniform values on [0, 1) has mean 6 and variance 1 (Irwin-Hall). The
// uniforms are 32-bit fractions summed as integers, and the one conversion to double is exact,
// so the result is bit-identical on every platform, which Box-Muller's log and cos cannot
// promise.
double GaussianNoise::next() {
    constexpr double kFraction = 1.0 / 4294967296.0;  // 2^-32
    std::uint64_t sum = 0;
    for (int i = 0; i < 12; ++i) sum += nextBits() >> 32;
    return static_cast<double>(sum) * kFraction - 6.0;
}

}  // namespace ravurevare::sim
