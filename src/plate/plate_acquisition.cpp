// Acquisition control: the host's entry points set the run's mode, count and buffers, then start
// the converter (or ask for one frame) and arm the polling timer. What happens to the frames
// that follow is the frame processing's business (plate_frames.cpp).

#include <cmath>

#include "common/array_extent.h"
#include "common/component_error.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare {

namespace {
namespace command = protocol::command;

// Reports taken at most when a start drops what the plate sent before it: the deepest input
// queue, so a plate that keeps sending cannot hold the start.
constexpr std::size_t kMostReportsBeforeStart = 4096;

// Reads and drops every report at hand, and the frames that reply waits kept; a read stays
// pending for what comes next.
void dropReportsAtHand(PlateReportReader& reader) {
    PlateReportReader::Report report;
    while (reader.takeKept(report)) {
    }
    if (reader.pending()) reader.collect(report);
    for (std::size_t n = 0; n < kMostReportsBeforeStart && !reader.pending() && reader.start(report); ++n) {
    }
}

// A start frame chosen by the component lies this many USB frames (milliseconds) ahead, time
// enough for the start command to reach the plate.
constexpr std::int32_t kStartFrameLead = 200;
using protocol::kUsbFrameCount;

constexpr std::int32_t kLastChannel = 2;
// Sample slots of a run without a sample limit; storing grows them as the run goes on.
constexpr std::int32_t kOpenEndedSamples = 4096;

// A run longer than its buffers can ever hold is refused, before anything changes. Below 1 the
// run has no limit and its buffers grow as it goes.
void checkRunLength(std::int32_t Samples) {
    if (Samples >= 1 && !array_extent::canHold<float>(kLastChannel + 1, Samples)) throw errors::outOfMemory();
}

// -1 asks for the usual single discarded frame; any other value is the countdown itself.
std::int32_t skipCountdown(std::int32_t SamplesToSkip) { return SamplesToSkip == -1 ? 1 : SamplesToSkip; }

// Half a sample period, so a waiting frame is picked up within half a period; whole
// milliseconds, ties to even as automation rounds (1000 Hz gives 0 ms: poll at once).
std::int32_t pollingIntervalMs(float frequencyHz) {
    return static_cast<std::int32_t>(std::nearbyint(500.0 / frequencyHz));
}
}  // namespace

void ZEL_HID_PlateDevice::Acquire_Single(bool ReportSample, bool ReportForces) {
    if (prv_bAcquisitionON) return;
    prv_bZeroMode = false;
    prv_bConverterCapture = false;
    prv_bRecording = true;
    prv_bReportSample = ReportSample;
    prv_bReportForces = ReportForces;
    beginRecording(1);
    // A countdown left by a run stopped before its first frames must not swallow the sample.
    prv_lSamplesToSkip = 0;
    CMD_AcquireSingle();
}

void ZEL_HID_PlateDevice::Acquire_Zero(std::int32_t Samples, bool ReportSample, std::int32_t ReportIntervalMS,
                                       std::int32_t SamplesToSkip) {
    checkRunLength(Samples);
    prv_bReportSample = ReportSample;
    prv_lReportIntervalMS = ReportIntervalMS;
    prv_bZeroMode = true;
    prv_bConverterCapture = false;
    prv_bRecording = true;
    // Forces mean nothing before the plate is zeroed.
    prv_bReportForces = false;
    beginRecording(Samples);
    prv_lSamplesToSkip = skipCountdown(SamplesToSkip);
    CMD_Acquisition(true, -1);
}

void ZEL_HID_PlateDevice::Acquisition_start(std::int32_t Samples, std::int32_t StartFrame, bool ReportSample,
                                            bool ReportForces, std::int32_t ReportIntervalMS,
                                            std::int32_t SamplesToSkip) {
    checkRunLength(Samples);
    prv_bReportSample = ReportSample;
    prv_lReportIntervalMS = ReportIntervalMS;
    prv_bReportForces = ReportForces;
    prv_bZeroMode = false;
    prv_bConverterCapture = false;
    prv_bRecording = true;
    beginRecording(Samples);
    prv_lSamplesToSkip = skipCountdown(SamplesToSkip);
    CMD_Acquisition(true, StartFrame);
}

void ZEL_HID_PlateDevice::Acquisition_stop() {
    // The run completes with the next stored sample. Before the first one a limit equal to the
    // count (0) would mean "no limit", so the limit becomes 1 instead.
    prv_lSamples = prv_lSampleCount > 0 ? prv_lSampleCount : 1;
}

void ZEL_HID_PlateDevice::Capture_Converter_Start(std::int32_t StartFrame, bool ReportSample, bool ReportForces,
                                                  std::int32_t ReportIntervalMS, std::int32_t SamplesToSkip) {
    prv_bReportForces = ReportForces;
    prv_bReportSample = ReportSample;
    prv_bZeroMode = false;
    prv_bConverterCapture = true;
    prv_bRecording = false;
    prv_lReportIntervalMS = ReportIntervalMS;
    silencedRun_ = false;
    prv_lSampleCount = 0;
    prv_lSamples = -1;
    prv_lSamplesToSkip = skipCountdown(SamplesToSkip);
    CMD_Acquisition(true, StartFrame);
}

void ZEL_HID_PlateDevice::Capture_Recording_Start(std::int32_t Samples) {
    checkRunLength(Samples);
    if (!prv_bAcquisitionON) Capture_Converter_Start(-1, true, true, 0, -1);
    prv_bConverterCapture = true;
    prv_bRecording = true;
    prv_bZeroMode = false;
    beginRecording(Samples);
}

void ZEL_HID_PlateDevice::Capture_Recording_Stop() {
    // A capture: the converter keeps running when the recording completes.
    prv_bConverterCapture = true;
    prv_lSamples = prv_lSampleCount + 1;
}

void ZEL_HID_PlateDevice::Capture_Converter_Stop() {
    if (prv_bRecording && prv_bConverterCapture) {
        // The recording completes with the next sample, and no longer being a capture, its
        // completion stops the converter.
        Capture_Recording_Stop();
        prv_bConverterCapture = false;
    } else {
        CMD_Acquisition(false, 0);
    }
}

void ZEL_HID_PlateDevice::beginRecording(std::int32_t samples) {
    sizeRunBuffers(samples);
    silencedRun_ = false;
    prv_lSampleCount = 0;
    prv_lSamples = samples;
}

// All three buffers or none: a failed allocation leaves the run as it was.
void ZEL_HID_PlateDevice::sizeRunBuffers(std::int32_t samples) {
    const std::int32_t lastSample = (samples >= 1 ? samples : kOpenEndedSamples) - 1;
    BoundedArray2D<std::int32_t> data(0, kLastChannel, 0, lastSample);
    BoundedArray2D<float> volts(0, kLastChannel, 0, lastSample);
    BoundedArray2D<float> forces(0, kLastChannel, 0, lastSample);
    prv_lData = std::move(data);
    prv_fVolts = std::move(volts);
    prv_fForces = std::move(forces);
}

void ZEL_HID_PlateDevice::CMD_Acquisition(bool start, std::int32_t StartFrame) {
    // A running converter goes on with the new mode; an idle one is not stopped again.
    if (start == prv_bAcquisitionON) return;
    if (start) {
        startConverter(StartFrame);
    } else {
        stopConverter();
    }
}

void ZEL_HID_PlateDevice::startConverter(std::int32_t StartFrame) {
    if (!get_DeviceIsOpen()) return;
    wakeConverter();
    const std::int32_t frame = startFrameToSend(StartFrame);
    beginCommand(command::kAcquisitionStart.code);
    prv_OutReport[2] = 1;
    prv_OutReport[3] = static_cast<std::uint8_t>(frame & 0xFF);
    prv_OutReport[4] = static_cast<std::uint8_t>((frame >> 8) & 0xFF);
    // Nothing the plate sent before the start is the run's: not the frames an earlier run left
    // queued, nor those a reply wait kept, nor a single frame still awaited. The run's own
    // frames follow the write (from its start frame, which may be the next one), so the drop
    // comes just before it.
    dropReportsAtHand(reader_);
    singleFramePending_ = false;
    // Set before the write: the frames that answer it are only read while it holds.
    prv_bAcquisitionON = true;
    reader_.latency().clear();
    if (!writeCommand(command::kAcquisitionStart.length)) {
        prv_bAcquisitionON = false;
        return;
    }
    armPollingTimer();
}

void ZEL_HID_PlateDevice::stopConverter() {
    beginCommand(command::kAcquisitionStop.code);
    prv_OutReport[2] = 0;
    // A stop that cannot be written leaves the acquisition on, so the polling loop goes on
    // reading and retrying.
    if (!writeCommand(command::kAcquisitionStop.length)) return;
    prv_bAcquisitionON = false;
    prv_objTimer->setEnabled(false);
}

std::int32_t ZEL_HID_PlateDevice::startFrameToSend(std::int32_t StartFrame) {
    std::int32_t frame = StartFrame < 0 ? CMD_GetUSBFrame() + kStartFrameLead : StartFrame;
    if (frame >= kUsbFrameCount) frame -= kUsbFrameCount;
    return frame;
}

void ZEL_HID_PlateDevice::CMD_AcquireSingle() {
    if (prv_bAcquisitionON || !get_DeviceIsOpen()) return;
    wakeConverter();
    beginCommand(command::kAcquireSingle.code);
    if (!writeCommand(command::kAcquireSingle.length)) return;
    // The status refresh may have found the converter running: the continuous loop then reads
    // the frame, and a second wait must not compete with it.
    if (prv_bAcquisitionON) return;
    // Awaited from now on: a reply wait that reads the frame before the tick keeps it.
    singleFramePending_ = true;
    armPollingTimer();
}

void ZEL_HID_PlateDevice::wakeConverter() {
    put_AD_Sleep(false, false);
    put_AnalogPowerON(false, true);
}

void ZEL_HID_PlateDevice::armPollingTimer() {
    prv_objTimer->setInterval(pollingIntervalMs(get_AD_Frequency(false)));
    prv_objTimer->setEnabled(true);
}

}  // namespace ravurevare
