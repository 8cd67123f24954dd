#pragma once
// The layout of a data frame: byte 2 the channel count the frame announces, from byte 3 the
// samples as 24-bit little-endian two's complement, byte 12 the frame's sequence number.

#include <cstdint>

#include "sim/bridge_model.h"
#include "sim/plate_firmware.h"

namespace ravurevare::sim {

// Fills the samples of channels 0 to filledChannels - 1 (at most 3); the other sample bytes
// stay 0.
Report dataFrame(const ChannelCounts& counts, int filledChannels, std::uint8_t announcedChannels,
                 std::uint8_t sequence);

}  // namespace ravurevare::sim
