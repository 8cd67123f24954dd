/*
 * Reads input reports from one plate device through a single overlapped transfer, which start,
 * collect, cancel and read all advance, each handing the finished buffer to deliver. deliver
 * zero-fills the tail of a short report and drops a data frame that came shorter than its frame
 * needs, counting both. After a drop, start and collect read on at once. The read calls return
 * false until attach has created the transfer. keep and takeKept hold frames in a fixed ring
 * together with their arrival time.
 */
#include "plate/plate_report_reader.h"

#include <algorithm>

#include "common/frame_decoding.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare {

using State = HID_USB_Functions::OverlappedTransfer::State;

PlateReportReader::PlateReportReader(platform::SystemCalls& sys) : sys_(sys), kept_(kKeptFrameCapacity) {}

PlateReportReader::~PlateReportReader() { detach(); }

void PlateReportReader::attach(platform::Handle device) {
    // Detaching first cancels any earlier read and closes its event, so a second attach starts
    // from a clean state.
    detach();
    device_ = device;
    latency_.clear();
    event_ = HID_USB_Functions::CreateReportEvent(sys_);
    transfer_.emplace(sys_, device_, event_);
}

void PlateReportReader::detach() {
    if (transfer_) transfer_->cancel();
    transfer_.reset();
    if (event_ != 0) HID_USB_Functions::CloseEventHandle(sys_, event_);
    event_ = 0;
    device_ = platform::kInvalidHandle;
    keptFirst_ = keptCount_ = 0;
}

bool PlateReportReader::pending() const { return transfer_ && transfer_->state() == State::Pending; }

PlateReportReader::Delivery PlateReportReader::deliver(Report& report) {
    // The transfer is reset before the result is used, so it can be started again whatever the
    // outcome; any state but Completed yields None.
    const State state = transfer_->state();
    transfer_->reset();
    if (state != State::Completed) return Delivery::None;
    const std::uint32_t received = transfer_->transferred();
    lastReportShort_ = received < buffer_.size();
    if (lastReportShort_) {
        ++shortReports_;
        std::fill(buffer_.begin() + received, buffer_.end(), std::uint8_t{0});
        // Example: if the buffer holds 64 bytes and 10 arrive of a data frame needing 20, the
        // frame is dropped; if it needs 8, it is delivered with 54 trailing zeros.
        if (buffer_[1] == kDataFrame && received < protocol::frameBytesNeeded(buffer_)) {
            ++droppedFrames_;
            return Delivery::Dropped;
        }
    }
    report = buffer_;
    arrivalMicros_ = transfer_->arrivalMicros();
    return Delivery::Report;
}

bool PlateReportReader::start(Report& report) {
    if (!transfer_) return false;
    if (pending()) return false;
    // Each pass takes a report that was at hand, so a plate cannot hold it with dropped frames
    // for longer than it takes to read out its queue.
    for (;;) {
        buffer_.fill(0);
        transfer_->startRead(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
        // A pending read returns false here; a read that finished at once is delivered, and a
        // dropped frame loops to read again.
        if (pending()) return false;
        const Delivery delivery = deliver(report);
        if (delivery != Delivery::Dropped) return delivery == Delivery::Report;
    }
}

bool PlateReportReader::collect(Report& report) {
    if (!pending()) return false;
    if (transfer_->collect() == State::Pending) return false;
    // A dropped frame is as if never sent: the next read starts at once.
    const Delivery delivery = deliver(report);
    return delivery == Delivery::Dropped ? start(report) : delivery == Delivery::Report;
}

bool PlateReportReader::cancel(Report& report) {
    if (!pending()) return false;
    transfer_->cancel();
    // The cancel may still find the transfer completed, and then its report is delivered as usual.
    return deliver(report) == Delivery::Report;
}

bool PlateReportReader::read(Report& report, std::uint32_t timeoutMs) {
    if (!transfer_) return false;
    const std::uint32_t started = sys_.timeGetTime();
    if (!pending() && start(report)) return true;
    // Frames dropped on the way do not extend the wait.
    while (pending()) {
        // Unsigned subtraction keeps this right across a clock wrap. With a timeout of 100 ms,
        // waiting 30 leaves 70, and waiting 120 gives 0.
        const std::uint32_t waited = sys_.timeGetTime() - started;
        transfer_->wait(waited < timeoutMs ? timeoutMs - waited : 0);
        const Delivery delivery = deliver(report);
        if (delivery != Delivery::Dropped) return delivery == Delivery::Report;
        // If the new read goes pending, the loop waits on it with what is left of the same
        // timeout.
        if (start(report)) return true;
    }
    return false;
}

void PlateReportReader::keep(const Report& frame) {
    if (keptCount_ == kept_.size()) {
        // Full: the oldest frame goes, and the sequence check reports the gap.
        keptFirst_ = (keptFirst_ + 1) % kept_.size();
        --keptCount_;
    }
    // Example at capacity 4096 with keptFirst_ 10: first becomes 11, and the new frame goes to (11
    // + 4095) % 4096 = 10, the slot just freed.
    kept_[(keptFirst_ + keptCount_) % kept_.size()] = {frame, arrivalMicros_};
    ++keptCount_;
}

bool PlateReportReader::takeKept(Report& frame) {
    if (keptCount_ == 0) return false;
    frame = kept_[keptFirst_].frame;
    // Restoring the stored arrival makes arrivalMicros() describe this frame rather than the
    // latest read.
    arrivalMicros_ = kept_[keptFirst_].arrivalMicros;
    keptFirst_ = (keptFirst_ + 1) % kept_.size();
    --keptCount_;
    return true;
}

}  // namespace ravurevare
