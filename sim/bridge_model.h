#pragma once
// The plate's strain-gauge bridge and converter front end: the forces of the load model, seen
// through the plate's physical calibration, become converter counts per channel.
//
// The physical calibration is the one the plate was configured with. The matrix in the EEPROM
// is only what the plate tells the host: rewriting it changes the forces the host computes, not
// the volts the bridge puts out.

#include <array>
#include <cstdint>
#include <memory>

#include "sim/gaussian_noise.h"
#include "sim/load_model.h"

namespace ravurevare::sim {

struct PlateConfig;

using ChannelCounts = std::array<std::int32_t, 3>;

class BridgeModel {
public:
    explicit BridgeModel(const PlateConfig& config);

    // Counts of channels 0 to 2 at time t (microseconds) with the bridge excited at
    // `excitationVolts`, noise included, clipped to the 24-bit range.
    ChannelCounts sample(std::int64_t t, double excitationVolts);

    // The converter as the plate has it; the driver's own scale (common/plate_protocol.h) is
    // checked against these, not shared with them.
    static constexpr std::int32_t kMinCounts = -8388608;
    static constexpr std::int32_t kMaxCounts = 8388607;
    static constexpr double kVoltsPerCount = 10.0 / 16777216.0;

private:
    std::shared_ptr<const LoadModel> load_;
    // Forces to normalised volts (V/V); all zero when the 3 x 3 calibration has no inverse, so
    // such a plate shows no load at all.
    std::array<std::array<double, 3>, 3> inverse_{};
    std::array<std::int32_t, 3> offsets_;
    double noiseCounts_;
    GaussianNoise noise_;
};

}  // namespace ravurevare::sim
