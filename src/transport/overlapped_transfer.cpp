/*
 * Runs one read or write through the system calls with an overlapped record tied to the owner's
 * event, and tracks it as Idle, Pending, Completed or Failed. A start either completes at once,
 * fails, or leaves the transfer Pending. From Pending, wait blocks on the event and then collects
 * or cancels, collect checks without blocking, and cancel stops the transfer and waits for its
 * result. A completion stores the byte count and arrival time, and the destructor cancels a
 * transfer still pending.
 */
#include "transport/overlapped_transfer.h"

namespace ravurevare::HID_USB_Functions {

using namespace platform::win;

OverlappedTransfer::~OverlappedTransfer() {
    // Cancelling here means the system is done with the buffer and record before they go away.
    if (state_ == State::Pending) cancel();
}

template <typename Start>
OverlappedTransfer::State OverlappedTransfer::start(Start startCall) {
    // A signal left over from an earlier transfer would otherwise let wait return at once.
    sys_.ResetEvent(event_);
    // Clears the record so that no result or stamp from the previous transfer carries over.
    overlapped_ = platform::Overlapped{};
    overlapped_.event = event_;
    std::uint32_t transferred = 0;
    if (startCall(&transferred)) return completed(transferred);
    // Anything but "in progress" means the transfer never started: no completion will come.
    return state_ = sys_.GetLastError() == kErrorIoPending ? State::Pending : State::Failed;
}

OverlappedTransfer::State OverlappedTransfer::startRead(std::uint8_t* buffer, std::uint32_t size) {
    return start([&](std::uint32_t* read) { return sys_.ReadFile(device_, buffer, size, read, &overlapped_); });
}

OverlappedTransfer::State OverlappedTransfer::startWrite(const std::uint8_t* buffer, std::uint32_t size) {
    return start(
        [&](std::uint32_t* written) { return sys_.WriteFile(device_, buffer, size, written, &overlapped_); });
}

OverlappedTransfer::State OverlappedTransfer::finish(bool succeeded, std::uint32_t transferred) {
    return succeeded ? completed(transferred) : state_ = State::Failed;
}

OverlappedTransfer::State OverlappedTransfer::completed(std::uint32_t transferred) {
    transferred_ = transferred;
    // A negative stamp means the system kept none, so the time the completion was seen is used.
    arrivalMicros_ = overlapped_.arrivalMicros >= 0 ? overlapped_.arrivalMicros : sys_.monotonicMicros();
    return state_ = State::Completed;
}

OverlappedTransfer::State OverlappedTransfer::wait(std::uint32_t timeoutMs) {
    if (state_ != State::Pending) return state_;
    if (sys_.WaitForSingleObject(event_, timeoutMs) == kWaitObject0) return collect();
    return cancel();
}

OverlappedTransfer::State OverlappedTransfer::collect() {
    if (state_ != State::Pending) return state_;
    std::uint32_t transferred = 0;
    if (sys_.GetOverlappedResult(device_, overlapped_, transferred, false)) return finish(true, transferred);
    // kErrorIoIncomplete means the transfer is still running, so it stays Pending.
    return sys_.GetLastError() == kErrorIoIncomplete ? state_ : finish(false, 0);
}

OverlappedTransfer::State OverlappedTransfer::cancel() {
    if (state_ != State::Pending) return state_;
    sys_.CancelIo(device_);
    std::uint32_t transferred = 0;
    // The blocking result call returns only once the system has let go of the buffer; a transfer
    // that completed before the cancel took hold reports success here.
    const bool succeeded = sys_.GetOverlappedResult(device_, overlapped_, transferred, true);
    return finish(succeeded, transferred);
}

}  // namespace ravurevare::HID_USB_Functions
