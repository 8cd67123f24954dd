/*
 * Packs one sample into a data-frame report, writing only the first filledChannels channels after
 * clamping that count to 0 to 3, so the count announced in byte 2 can disagree with what is
 * filled.
 */
#include "sim/data_frame.h"

#include <algorithm>

#include "sim/protocol_codes.h"

namespace ravurevare::sim {

Report dataFrame(const ChannelCounts& counts, int filledChannels, std::uint8_t announcedChannels,
                 std::uint8_t sequence) {
    Report frame = inputReport(reply::kDataFrame);
    frame[2] = announcedChannels;
    const int filled = std::clamp(filledChannels, 0, static_cast<int>(counts.size()));
    for (int ch = 0; ch < filled; ++ch) {
        // Two's complement survives the unsigned cast: -2 becomes 0xFFFFFFFE, sent as FE FF FF.
        const auto bits = static_cast<std::uint32_t>(counts[static_cast<std::size_t>(ch)]);
        for (int b = 0; b < 3; ++b) {
            const auto at = static_cast<std::size_t>(3 + 3 * ch + b);
            frame[at] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    frame[12] = sequence;
    return frame;
}

}  // namespace ravurevare::sim
