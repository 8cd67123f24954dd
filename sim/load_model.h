#pragma once
// Forces applied to a simulated plate over time, in the units of its calibration matrix.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ravurevare::sim {

using Forces = std::array<double, 3>;

class LoadModel {
public:
    virtual ~LoadModel() = default;
    // Forces at time t (microseconds since the bus started).
    virtual Forces at(std::int64_t t) const = 0;
};

std::shared_ptr<const LoadModel> constantLoad(Forces forces);
// `before` until time `at`, `after` from then on.
std::shared_ptr<const LoadModel> stepLoad(Forces before, Forces after, std::int64_t at);
// offset + amplitude * sin(2 pi f t)
std::shared_ptr<const LoadModel> sineLoad(Forces offset, Forces amplitude, double frequencyHz);
// Replays the table, one row per `period` microseconds, holding the last row after the end.
std::shared_ptr<const LoadModel> tableLoad(std::vector<Forces> rows, std::int64_t period);

}  // namespace ravurevare::sim
