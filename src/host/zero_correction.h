#pragma once
// A plate reports counts corrected by the zero set stored in it. A host may subtract a zero
// set of its own instead (one measured just now, or kept from an earlier zeroing run), without
// writing it to the plate: this turns the plate's counts into counts, volts and forces against
// that set, with the plate's own arithmetic (common/frame_decoding.h).

#include <array>
#include <cstdint>

#include "common/frame_decoding.h"
#include "plate/plate_device_events.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare::host {

class ZeroCorrection {
public:
    // Reads the plate's zero set, excitation and calibration matrix now.
    ZeroCorrection(ZEL_HID_PlateDevice& plate, const std::array<std::int32_t, 3>& zero);

    void apply(Channels3 plateCounts, std::array<std::int32_t, 3>& counts, std::array<float, 3>& volts,
               std::array<float, 3>& forces) const;

private:
    std::array<std::int64_t, 3> shift_{};  // plate's zero - the host's
    protocol::ForceCalibration calibration_;
};

}  // namespace ravurevare::host
