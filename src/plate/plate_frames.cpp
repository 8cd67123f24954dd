// Frame processing: one data frame becomes counts, volts and forces, the data events and one
// stored sample; the sample that fills a run completes it. Runs for every frame the plate sends
// (up to about a thousand a second), so it works on the fixed per-frame arrays and allocates
// nothing but the blocks by which an open-ended run's buffers grow.

#include <algorithm>
#include <array>

#include "common/frame_decoding.h"
#include "plate/zel_hid_plate_device.h"
#include "plate/zero_statistics.h"

namespace ravurevare {

namespace {
constexpr int kChannels = protocol::frame::kChannels;
// Open-ended runs grow their buffers by this many samples at a time.
constexpr std::int32_t kGrowthSamples = 4095;

// One sample's channels into a run buffer: the slot is checked once, the channels are written
// through the column.
template <typename T>
void storeColumn(BoundedArray2D<T>& buffer, std::int32_t sample, const std::array<T, kChannels>& channels) {
    const std::span<T> column = buffer.column(sample);
    if (column.size() != channels.size()) throw errors::subscriptOutOfRange();
    std::copy(channels.begin(), channels.end(), column.begin());
}

}  // namespace

bool ZEL_HID_PlateDevice::ProcessFrame(protocol::FrameBytes frame, std::uint32_t nowMs) {
    const std::uint32_t eventsBefore = eventsRaised_;
    decodeChannels(frame);
    if (prv_lSamplesToSkip > 0) {
        --prv_lSamplesToSkip;
        return eventsRaised_ != eventsBefore;
    }
    checkSequence(frame[protocol::frame::kSequenceByte]);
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

void ZEL_HID_PlateDevice::decodeChannels(protocol::FrameBytes frame) {
    frameCounts_.fill(0);
    frameSequence_ = frame[protocol::frame::kSequenceByte];
    frameClipped_ = false;
    const int channels = protocol::channelsOf(frame);
    for (int k = 0; k < channels; ++k) {
        // Masks are read per channel: a DataClipped handler may change the resolution.
        const protocol::ChannelReading reading =
            protocol::decodeChannel(frame, k, {prv_MaskLow, prv_MaskMid, prv_MaskHigh});
        frameCounts_[k] = reading.counts;
        const bool clipped = reading.clipped;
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
    const bool outOfSequence = protocol::breaksSequence(prv_lExpecting, sequence);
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
    constants.forces.excitation = protocol::excitationOrFloor(get_AD_VExcitation(false));
    for (int i = 0; i < kChannels; ++i) {
        for (int j = 0; j < kChannels; ++j) constants.forces.matrix[i][j] = prv_fCalibMat(i, j);
        constants.zero[i] = prv_lZero[i];
    }
    return conversion_.emplace(constants);
}

void ZEL_HID_PlateDevice::convertToVoltsAndForces() {
    const ConversionConstants& constants = conversionConstants();
    std::array<double, kChannels> volts{};
    for (int c = 0; c < kChannels; ++c) {
        if (prv_bZeroMode) {
            // A zeroing run measures the raw offsets, so its counts stay uncorrected.
            volts[c] = protocol::rangeVoltsOf(frameCounts_[c]);
        } else {
            frameCounts_[c] = protocol::shiftedCounts(frameCounts_[c], -std::int64_t{constants.zero[c]});
            volts[c] = protocol::voltsOf(frameCounts_[c]);
        }
        frameVolts_[c] = static_cast<float>(volts[c]);
    }
    frameForces_ = protocol::forcesOf(volts, constants.forces);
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
