// Frame processing: one data frame becomes counts, volts and forces, the data events and one
// stored sample; the sample that fills a run completes it. Runs for every frame the plate sends
// (up to about a thousand a second), so it works on the fixed per-frame arrays and allocates
// nothing but the blocks by which an open-ended run's buffers grow.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "plate/zel_hid_plate_device.h"
#include "plate/zero_statistics.h"

namespace ravurevare {

namespace {
constexpr std::size_t kChannelCountByte = 2;
constexpr std::size_t kFirstSampleByte = 3;
constexpr std::size_t kBytesPerSample = 3;
constexpr std::size_t kSequenceByte = 12;
constexpr int kChannels = 3;

constexpr std::int32_t kHighestCount = 8388607;  // 2^23 - 1
constexpr std::int32_t kCountRange = 16777216;   // 2^24
// 10 V across the 24-bit range: -5 V at the lowest count, just below +5 V at the highest.
constexpr double kVoltsPerCount = 5.9604644775390625e-7;
constexpr double kLowestVolts = -5.0;
// Stands in for an excitation that is off or unknown, so volts still divide into finite forces.
constexpr double kExcitationFloorVolts = 0.001;
// Open-ended runs grow their buffers by this many samples at a time.
constexpr std::int32_t kGrowthSamples = 4095;

struct ResolutionMasks {
    std::uint8_t low;
    std::uint8_t mid;
    std::uint8_t high;
};

// The channel's 24-bit two's complement sample, cut to the resolution in use.
std::int32_t maskedCounts(std::span<const std::uint8_t, 17> frame, int channel, ResolutionMasks masks) {
    const std::size_t first = kFirstSampleByte + kBytesPerSample * static_cast<std::size_t>(channel);
    const std::uint8_t low = frame[first] & masks.low;
    const std::uint8_t mid = frame[first + 1] & masks.mid;
    const std::uint8_t high = frame[first + 2] & masks.high;
    const std::int32_t value = low | (mid << 8) | (high << 16);
    return (high & 0x80) != 0 ? value - kCountRange : value;
}

// Clipped: within one resolution step of either end of the range.
bool isClipped(std::int32_t counts, std::uint8_t maskLow) {
    const std::int32_t step = 256 - maskLow;
    return counts >= kHighestCount - step || counts <= step - (kHighestCount + 1);
}

// A zero element far outside the converter's range must not overflow the 32-bit counts.
std::int32_t zeroCorrected(std::int32_t counts, std::int32_t zero) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{counts} - zero,
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// One sample's channels into a run buffer: the slot is checked once, the channels are written
// through the column.
template <typename T>
void storeColumn(BoundedArray2D<T>& buffer, std::int32_t sample, const std::array<T, kChannels>& channels) {
    const std::span<T> column = buffer.column(sample);
    if (column.size() != channels.size()) throw errors::subscriptOutOfRange();
    std::copy(channels.begin(), channels.end(), column.begin());
}

}  // namespace

bool ZEL_HID_PlateDevice::ProcessFrame(std::span<const std::uint8_t, 17> frame, std::uint32_t nowMs) {
    const std::uint32_t eventsBefore = eventsRaised_;
    decodeChannels(frame);
    if (prv_lSamplesToSkip > 0) {
        --prv_lSamplesToSkip;
        return eventsRaised_ != eventsBefore;
    }
    checkSequence(frame[kSequenceByte]);
    convertToVoltsAndForces();
    // A DataClipped or BufferOverRun handler may have held the thread: the report is then due
    // by the clock as it reads after them.
    reportSampleWhenDue(eventsRaised_ == eventsBefore ? nowMs : env_.sys.timeGetTime());
    if (prv_bRecording) {
        storeSample();
        if (prv_lSamples >= 1 && prv_lSampleCount >= prv_lSamples) completeRun();
    }
    return eventsRaised_ != eventsBefore;
}

void ZEL_HID_PlateDevice::decodeChannels(std::span<const std::uint8_t, 17> frame) {
    frameCounts_.fill(0);
    frameSequence_ = frame[kSequenceByte];
    frameClipped_ = false;
    // A frame that announces more channels than the plate has carries only three samples.
    const int channels = std::min<int>(frame[kChannelCountByte], kChannels);
    for (int k = 0; k < channels; ++k) {
        // Masks are read per channel: a DataClipped handler may change the resolution.
        frameCounts_[k] = maskedCounts(frame, k, {prv_MaskLow, prv_MaskMid, prv_MaskHigh});
        const bool clipped = isClipped(frameCounts_[k], prv_MaskLow);
        frameClipped_ = frameClipped_ || clipped;
        if (clipped) {
            noteClippedChannel();
        } else {
            prv_bClippedRaised = false;  // the burst is over
        }
    }
}

void ZEL_HID_PlateDevice::noteClippedChannel() {
    // Once per burst of clipped channels, and only to hosts that watch the data.
    if (prv_bClippedRaised || !(prv_bReportSample || prv_bReportForces)) return;
    prv_bClippedRaised = true;
    raise(&PlateDeviceEvents::DataClipped, prv_lSampleCount);
}

void ZEL_HID_PlateDevice::checkSequence(std::uint8_t sequence) {
    // Frame number 0 is exempt. A run's first sample has nothing to follow on from, except in a
    // capture, which goes on from the frames seen before.
    const bool outOfSequence = sequence != 0 && sequence != prv_lExpecting;
    const bool followsEarlierFrames = prv_lSampleCount >= 1 || prv_bConverterCapture;
    prv_lExpecting = sequence + 1;
    if (!outOfSequence || !followsEarlierFrames) {
        prv_bOverRunRaised = false;
        return;
    }
    if (prv_bOverRunRaised) return;
    prv_bOverRunRaised = true;
    raise(&PlateDeviceEvents::BufferOverRun, prv_lSampleCount);
}

const ZEL_HID_PlateDevice::ConversionConstants& ZEL_HID_PlateDevice::workOutConversionConstants() {
    ConversionConstants constants{};
    constants.excitation = get_AD_VExcitation(false);
    if (!(constants.excitation > 0.0)) constants.excitation = kExcitationFloorVolts;
    for (int i = 0; i < kChannels; ++i) {
        for (int j = 0; j < kChannels; ++j) constants.matrix[i][j] = prv_fCalibMat(i, j);
        constants.zero[i] = prv_lZero[i];
    }
    return conversion_.emplace(constants);
}

void ZEL_HID_PlateDevice::convertToVoltsAndForces() {
    const ConversionConstants& constants = conversionConstants();
    for (int c = 0; c < kChannels; ++c) {
        double volts;
        if (prv_bZeroMode) {
            // A zeroing run measures the raw offsets, so its counts stay uncorrected.
            volts = ((frameCounts_[c] + (kHighestCount + 1)) * kVoltsPerCount) + kLowestVolts;
        } else {
            frameCounts_[c] = zeroCorrected(frameCounts_[c], constants.zero[c]);
            volts = kVoltsPerCount * frameCounts_[c];
        }
        frameVolts_[c] = static_cast<float>(volts);
        frameNormalised_[c] = volts / constants.excitation;
    }

    // Summed in double precision in channel order and rounded once, so every host sees the
    // same forces for the same counts.
    for (int i = 0; i < kChannels; ++i) {
        double force = 0.0;
        for (int j = 0; j < kChannels; ++j) force += constants.matrix[i][j] * frameNormalised_[j];
        frameForces_[i] = static_cast<float>(force);
    }
}

void ZEL_HID_PlateDevice::reportSampleWhenDue(std::uint32_t nowMs) {
    // Unsigned subtraction keeps the interval right across the clock's wrap at 2^32 ms.
    const std::uint32_t elapsed = nowMs - prv_lLastReportMS;
    if (std::int64_t{elapsed} < prv_lReportIntervalMS) return;
    prv_lLastReportMS = nowMs;
    // Each flag and the count are read afresh: a SampleIn handler may change the run.
    if (prv_bReportSample)
        raise(&PlateDeviceEvents::SampleIn, prv_lSampleCount, Channels3(frameCounts_), Volts3(frameVolts_));
    if (prv_bReportForces)
        raise(&PlateDeviceEvents::ForcesIn, prv_lSampleCount, Forces3(frameForces_), Volts3(frameVolts_));
}

void ZEL_HID_PlateDevice::storeSample() {
    const std::int32_t s = prv_lSampleCount;
    // Open-ended runs, runs stopped before their first sample and runs stopped when full all
    // store beyond the slots they were given.
    while (s > prv_lData.ubound(2)) growRunBuffers();
    storeColumn(prv_lData, s, frameCounts_);
    storeColumn(prv_fVolts, s, frameVolts_);
    storeColumn(prv_fForces, s, frameForces_);
    prv_lSampleCount = s + 1;
}

void ZEL_HID_PlateDevice::growRunBuffers() {
    const std::int32_t lastSample = prv_lData.ubound(2) + kGrowthSamples;
    prv_lData.redimPreserveLast(lastSample);
    prv_fVolts.redimPreserveLast(lastSample);
    prv_fForces.redimPreserveLast(lastSample);
}

void ZEL_HID_PlateDevice::completeRun() {
    // Taken before the stop command, whose WriteTimeout handler may already start the next run.
    const RunResult result = takeRunResult();
    // A capture keeps its converter running between recordings.
    if (!prv_bConverterCapture) CMD_Acquisition(false, 0);
    deliverRun(result);
}

void ZEL_HID_PlateDevice::handOverStoredSamples() {
    if (prv_bRecording && prv_lSampleCount > 0) deliverRun(takeRunResult());
}

ZEL_HID_PlateDevice::RunResult ZEL_HID_PlateDevice::takeRunResult() const {
    RunResult result{prv_lSampleCount, prv_bZeroMode, {}};
    if (result.zeroing) result.statistics = zeroStatistics(prv_lData, result.samples);
    return result;
}

void ZEL_HID_PlateDevice::deliverRun(const RunResult& result) {
    // Busy keeps the keep-alive away until the host's handler has returned.
    prv_bBusy = true;
    prv_bRecording = false;
    if (result.zeroing) {
        raise(&PlateDeviceEvents::ZeroDone, result.samples, Statistics3(result.statistics.average),
              Statistics3(result.statistics.sampleDeviation), Statistics3(result.statistics.rmsDeviation));
    } else {
        raise(&PlateDeviceEvents::TestDone, result.samples, prv_fForces, prv_fVolts);
    }
    // A handler that started the next run (and perhaps waited for its first samples) has set
    // the count of that run already.
    if (!prv_bRecording) prv_lSampleCount = 0;
    prv_bBusy = false;
}

}  // namespace ravurevare
