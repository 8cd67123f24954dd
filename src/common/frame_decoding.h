#pragma once
// A data frame turned into numbers: its three channels' counts (24-bit two's complement, cut to
// the converter's resolution), its sequence number and which channels clipped; and counts turned
// into volts and forces. These are the plate's arithmetic, done here only, for the plate object
// and for every host that corrects counts against a zero set of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/plate_protocol.h"

namespace ravurevare::protocol {

using FrameBytes = std::span<const std::uint8_t, kReportBytes>;

// The bits of each sample byte that the converter's resolution keeps.
struct ResolutionMasks {
    std::uint8_t low = 0xFF;
    std::uint8_t mid = 0xFF;
    std::uint8_t high = 0xFF;
};

// The masks of a resolution in bits (of 24): the top bits of the sample are kept, the rest read 0.
ResolutionMasks resolutionMasks(std::int32_t bits);

struct ChannelReading {
    std::int32_t counts = 0;
    bool clipped = false;  // within one resolution step of either end of the range
};

struct DecodedFrame {
    std::array<std::int32_t, frame::kChannels> counts{};  // 0 for a channel the frame lacks
    std::array<bool, frame::kChannels> clipped{};
    int channels = 0;  // announced, at most three
    std::uint8_t sequence = 0;
};

// One channel of the frame (0 to 2).
ChannelReading decodeChannel(FrameBytes frame, int channel, ResolutionMasks masks);
// Channels a frame carries: as many as it announces, at most three.
int channelsOf(FrameBytes frame);
// The leading bytes a frame needs whole: its channels' samples and its sequence number. The bytes
// after the sequence number are never used, so a report short only in those is whole.
std::size_t frameBytesNeeded(FrameBytes frame);
DecodedFrame decodeFrame(FrameBytes frame, ResolutionMasks masks);

// Whether a frame's sequence number breaks the run of frames, `expecting` being one more than
// the previous number (256 after 255). Number 0 always fits: the count wraps to it.
constexpr bool breaksSequence(std::int32_t expecting, std::uint8_t sequence) {
    return sequence != 0 && sequence != expecting;
}

// What turns volts into forces: the bridge excitation and the calibration matrix.
struct ForceCalibration {
    double excitation = 0;  // volts; see excitationOrFloor
    std::array<std::array<double, 3>, 3> matrix{};  // [row][column]
};

// An excitation that is off or unknown counts as 1 mV, so volts still divide into finite forces.
double excitationOrFloor(double excitation);

// Counts moved by an offset (a zero set's difference), held within 32 bits: a zero element far
// outside the converter's range must not overflow them.
std::int32_t shiftedCounts(std::int32_t counts, std::int64_t shift);

constexpr double voltsOf(std::int32_t counts) { return kVoltsPerCount * counts; }
// A zeroing run's volts: from the bottom of the range, -5 V at the lowest count.
constexpr double rangeVoltsOf(std::int32_t counts) {
    return (counts + (kHighestCount + 1)) * kVoltsPerCount + kLowestVolts;
}

// Forces of the channels' volts: summed in double precision in channel order and rounded once,
// so every host sees the same forces for the same counts.
std::array<float, 3> forcesOf(const std::array<double, 3>& volts, const ForceCalibration& calibration);

}  // namespace ravurevare::protocol
