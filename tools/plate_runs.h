#pragma once
// The runs the tool drives on several plates at once, on the host thread's message loop: a
// zeroing run per plate, and a recording that starts every plate on the same USB frame.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

// One plate's samples, index = sample number.
struct PlateSamples {
    std::vector<std::array<std::int32_t, 3>> counts;
    std::vector<std::array<float, 3>> volts;
    std::vector<std::array<float, 3>> forces;
};

// Runs a zeroing run of `samples` samples on every plate and stores each plate's averages as its
// current zero set (channels 0 to 2; channel 3 keeps its value). Throws ToolError when a plate
// fails.
void zeroPlates(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates, std::int32_t samples,
                TerminalProgress& progress);

// Records `samples` samples from every plate at the rate each is set to, all started on the same
// USB frame. Throws ToolError when a plate fails.
std::vector<PlateSamples> recordPlates(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates,
                                       std::int32_t samples, TerminalProgress& progress);

}  // namespace ravurevare::tool
