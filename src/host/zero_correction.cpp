/*
 * Builds, once per plate, the difference between the plate's stored zero set and the host's, plus
 * its excitation and calibration matrix, then applies them to each frame: counts are shifted,
 * turned into volts, and the volts into forces. Only the constructor reads the plate; apply uses
 * just what it stored.
 */
#include "host/zero_correction.h"

namespace ravurevare::host {

ZeroCorrection::ZeroCorrection(ZEL_HID_PlateDevice& plate, const std::array<std::int32_t, 3>& zero) {
    const auto stored = plate.get_Zero(false);
    // The stored set is indexed from its own lower bound. Widening to 64 bits keeps the difference
    // of two 32-bit values in range, e.g. stored 1000 and host 1200 give a shift of -200.
    for (int c = 0; c < 3; ++c)
        shift_[static_cast<std::size_t>(c)] = std::int64_t{stored[stored.lbound() + c]} - zero[static_cast<std::size_t>(c)];
    calibration_.excitation = protocol::excitationOrFloor(plate.get_AD_VExcitation(false));
    const auto calibration = plate.get_CalibMat();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            calibration_.matrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = calibration(i, j);
}

void ZeroCorrection::apply(Channels3 plateCounts, std::array<std::int32_t, 3>& counts, std::array<float, 3>& volts,
                           std::array<float, 3>& forces) const {
    std::array<double, 3> exactVolts{};
    for (std::size_t c = 0; c < 3; ++c) {
        counts[c] = protocol::shiftedCounts(plateCounts[c], shift_[c]);
        exactVolts[c] = protocol::voltsOf(counts[c]);
        volts[c] = static_cast<float>(exactVolts[c]);
    }
    // Forces come from the double volts, so the rounding to float stays out of them.
    forces = protocol::forcesOf(exactVolts, calibration_);
}

}  // namespace ravurevare::host
