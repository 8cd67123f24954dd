#pragma once
// Seeded converter noise that is the same on every platform and standard library: integer
// arithmetic throughout, no library distribution and no transcendental function whose last bit
// could differ between math libraries.

#include <cstdint>

namespace ravurevare::sim {

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : state_(seed) {}

    // An approximately standard-normal value (mean 0, standard deviation 1, tails cut at 6).
    double next();

private:
    std::uint64_t nextBits();

    std::uint64_t state_;
};

}  // namespace ravurevare::sim
