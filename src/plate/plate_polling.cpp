// The polling tick: the plate's timer fires once per armed acquisition or single-frame request,
// and the plate then waits for its frames in the thread's acquisition loop, which serves every
// waiting plate together and lets the host's messages run between reports.

#include "plate/zel_hid_plate_device.h"

namespace ravurevare {

namespace {
// A continuous acquisition counts as silent after 3.1 s without a report; a requested single
// frame after 1 s without one, as every reply wait does.
constexpr std::uint32_t kAcquisitionSilenceMs = 3100;
constexpr std::uint32_t kSingleFrameSilenceMs = 1000;
}  // namespace

void ZEL_HID_PlateDevice::prv_objTimer_Tick() {
    prv_objTimer->setEnabled(false);
    if (!get_DeviceIsOpen()) return;
    restingUntilTick_ = false;
    // Serves this plate until its frames are in (and every other waiting plate meanwhile). The
    // object may be gone when it returns (a host handler may release it), so nothing touches it
    // after, except when the loop is held or a host's wait ended it (the plate is still served
    // then): the tick comes again later.
    if (!env_.acquisitions.serve(*this)) prv_objTimer->setEnabled(true);
}

bool ZEL_HID_PlateDevice::waitingForFrames() const {
    return get_DeviceIsOpen() && !restingUntilTick_ && (prv_bAcquisitionON || singleFramePending_);
}

std::uint32_t ZEL_HID_PlateDevice::silenceLimitMs() const {
    return prv_bAcquisitionON ? kAcquisitionSilenceMs : kSingleFrameSilenceMs;
}

bool ZEL_HID_PlateDevice::beforeRead() {
    const auto self = keepAlive();
    // A plate in polled mode sends its single frame only when asked for it.
    if (prv_bAcquisitionON || !get_DeviceIsPolled()) return false;
    CMD_PollRequest();
    return true;
}

bool ZEL_HID_PlateDevice::onReport(const Report& report, std::uint32_t nowMs) {
    const auto self = keepAlive();
    if (prv_bAcquisitionON) {
        prv_bReadTimeoutRaised = false;
        singleFramePending_ = false;
        return report[1] == PlateReportReader::kDataFrame && ProcessFrame(report, nowMs);
    }
    if (report[1] != PlateReportReader::kDataFrame) return false;  // a single-frame wait reads past other reports
    prv_bReadTimeoutRaised = false;
    singleFramePending_ = false;
    return ProcessFrame(report, nowMs);
}

void ZEL_HID_PlateDevice::onSilence() {
    const auto self = keepAlive();
    if (prv_bAcquisitionON) {
        // The stop goes out first; if it cannot be written the acquisition stays on and the
        // plate is read again from its next tick, trying the stop again after each silence.
        // Until then the loop leaves it alone: a plate that is gone or never answers again
        // must not hold the host's thread for ever. The samples stored before the silence
        // reach the host as a completed run.
        CMD_Acquisition(false, 0);
        silencedRun_ = true;
        if (prv_bAcquisitionON) {
            restingUntilTick_ = true;
            prv_objTimer->setEnabled(true);
        }
        handOverStoredSamples();
        raiseReadTimeout();
        return;
    }
    singleFramePending_ = false;
    raiseReadTimeout();
}

}  // namespace ravurevare
