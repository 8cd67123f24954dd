#include "host/zero_correction.h"

#include <algorithm>
#include <limits>

namespace ravurevare::host {

namespace {
constexpr double kVoltsPerCount = 10.0 / 16777216.0;
// The plate divides by this when its excitation is off or unknown.
constexpr double kExcitationFloorVolts = 0.001;
}  // namespace

ZeroCorrection::ZeroCorrection(ZEL_HID_PlateDevice& plate, const std::array<std::int32_t, 3>& zero) {
    const auto stored = plate.get_Zero(false);
    for (int c = 0; c < 3; ++c)
        shift_[static_cast<std::size_t>(c)] = std::int64_t{stored[stored.lbound() + c]} - zero[static_cast<std::size_t>(c)];
    excitation_ = plate.get_AD_VExcitation(false);
    if (!(excitation_ > 0.0)) excitation_ = kExcitationFloorVolts;
    const auto calibration = plate.get_CalibMat();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = calibration(i, j);
}

void ZeroCorrection::apply(Channels3 plateCounts, std::array<std::int32_t, 3>& counts, std::array<float, 3>& volts,
                           std::array<float, 3>& forces) const {
    std::array<double, 3> normalised{};
    for (std::size_t c = 0; c < 3; ++c) {
        counts[c] = static_cast<std::int32_t>(std::clamp<std::int64_t>(plateCounts[c] + shift_[c],
                                                                       std::numeric_limits<std::int32_t>::min(),
                                                                       std::numeric_limits<std::int32_t>::max()));
        const double v = kVoltsPerCount * counts[c];
        volts[c] = static_cast<float>(v);
        normalised[c] = v / excitation_;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        double force = 0.0;
        for (std::size_t j = 0; j < 3; ++j) force += matrix_[i][j] * normalised[j];
        forces[i] = static_cast<float>(force);
    }
}

}  // namespace ravurevare::host
