/*
 * Turns a raw data frame into signed counts, clip flags and a sequence number, and turns volts
 * into forces. A caller builds the masks once with resolutionMasks and passes them to decodeFrame,
 * which uses channelsOf to pick the channels and decodeChannel to read each one. frameBytesNeeded
 * tells how many leading bytes of a report must be present before decoding. forcesOf divides volts
 * by the excitation and applies the calibration matrix.
 */
#include "common/frame_decoding.h"

#include <algorithm>
#include <limits>

namespace ravurevare::protocol {

namespace {

// The `bits` most significant bits of one byte: none when the byte lies wholly beyond the
// resolution, all of them when it lies wholly within.
std::uint8_t topBitsMask(std::int32_t bits) {
    if (bits <= 0) return 0x00;
    if (bits >= 8) return 0xFF;
    // Example: bits = 3 gives 0xFF << 5, which keeps 0xE0.
    return static_cast<std::uint8_t>(0xFF << (8 - bits));
}

}  // namespace

ResolutionMasks resolutionMasks(std::int32_t bits) {
    // Each byte is offset by its place in the sample. For bits = 20 the masks are low 0xF0, mid
    // 0xFF and high 0xFF.
    return {topBitsMask(bits - 16), topBitsMask(bits - 8), topBitsMask(bits)};
}

ChannelReading decodeChannel(FrameBytes frame, int channel, ResolutionMasks masks) {
    const std::size_t first = frame::kFirstSampleByte + frame::kBytesPerSample * static_cast<std::size_t>(channel);
    const std::uint8_t low = frame[first] & masks.low;
    const std::uint8_t mid = frame[first + 1] & masks.mid;
    const std::uint8_t high = frame[first + 2] & masks.high;
    const std::int32_t value = low | (mid << 8) | (high << 16);
    // The 24-bit value is sign-extended by hand. Bytes 00 00 80 give 0x800000, and 8388608 -
    // 16777216 = -8388608.
    const std::int32_t counts = (high & 0x80) != 0 ? value - kCountRange : value;
    const std::int32_t step = 256 - masks.low;
    // A step is one unit of the lowest kept bit of the low byte. At 24 bits the step is 1, so a
    // reading clips at 8388606 or above, or at -8388607 or below.
    return {counts, counts >= kHighestCount - step || counts <= step - (kHighestCount + 1)};
}

// The cap keeps channel reads within bytes 3 to 11, before the sequence byte, whatever the frame
// announces.
int channelsOf(FrameBytes frame) { return std::min<int>(frame[frame::kChannelCountByte], frame::kChannels); }

std::size_t frameBytesNeeded(FrameBytes frame) {
    const std::size_t samplesEnd =
        frame::kFirstSampleByte + frame::kBytesPerSample * static_cast<std::size_t>(channelsOf(frame));
    // With three channels the samples end at byte 12, so 13 bytes are needed. The sequence byte
    // keeps it at 13 even for zero channels.
    return std::max(samplesEnd, frame::kSequenceByte + 1);
}

DecodedFrame decodeFrame(FrameBytes frame, ResolutionMasks masks) {
    DecodedFrame decoded;
    decoded.channels = channelsOf(frame);
    decoded.sequence = frame[frame::kSequenceByte];
    // Channels past the announced count keep the zero counts and false clip flags of the
    // value-initialised arrays.
    for (int k = 0; k < decoded.channels; ++k) {
        const ChannelReading reading = decodeChannel(frame, k, masks);
        decoded.counts[static_cast<std::size_t>(k)] = reading.counts;
        decoded.clipped[static_cast<std::size_t>(k)] = reading.clipped;
    }
    return decoded;
}

namespace {
constexpr double kExcitationFloorVolts = 0.001;
}  // namespace

// Zero, negative and NaN excitations all fail the comparison and take the floor.
double excitationOrFloor(double excitation) { return excitation > 0.0 ? excitation : kExcitationFloorVolts; }

std::int32_t shiftedCounts(std::int32_t counts, std::int64_t shift) {
    // The sum is formed in 64 bits because the shift is 64-bit. INT32_MAX plus 10 clamps to
    // INT32_MAX.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(counts + shift, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::array<float, 3> forcesOf(const std::array<double, 3>& volts, const ForceCalibration& calibration) {
    std::array<double, 3> normalised{};
    // The excitation stored in the calibration is used as it is; no floor is applied here.
    for (std::size_t c = 0; c < 3; ++c) normalised[c] = volts[c] / calibration.excitation;
    std::array<float, 3> forces{};
    for (std::size_t i = 0; i < 3; ++i) {
        double force = 0.0;
        // Row i of the matrix is dotted with the normalised volts in double precision before the
        // single float rounding.
        for (std::size_t j = 0; j < 3; ++j) force += calibration.matrix[i][j] * normalised[j];
        forces[i] = static_cast<float>(force);
    }
    return forces;
}

}  // namespace ravurevare::protocol
