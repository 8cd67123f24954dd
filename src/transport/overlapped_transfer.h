#pragma once
// One overlapped report transfer that may stay pending while its owner does other work: started,
// then waited for with a timeout, collected once its event is signalled, or cancelled. A transfer
// that is cancelled is always reaped: the system has finished with the buffer and the record
// before the owner hears the outcome, and a report that completed in spite of the cancel is
// delivered, not dropped.

#include <cstdint>

#include "platform/system_calls.h"

namespace ravurevare::HID_USB_Functions {

class OverlappedTransfer {
public:
    enum class State { Idle, Pending, Completed, Failed };

    OverlappedTransfer(platform::SystemCalls& sys, platform::Handle device, platform::Handle event)
        : sys_(sys), device_(device), event_(event) {}
    ~OverlappedTransfer();
    OverlappedTransfer(const OverlappedTransfer&) = delete;
    OverlappedTransfer& operator=(const OverlappedTransfer&) = delete;

    // The buffer must stay valid until the transfer has ended. A start that fails outright
    // (device gone) gives Failed at once.
    State startRead(std::uint8_t* buffer, std::uint32_t size);
    State startWrite(const std::uint8_t* buffer, std::uint32_t size);

    // Waits up to the timeout; a transfer still pending then is cancelled.
    State wait(std::uint32_t timeoutMs);
    // The outcome of a transfer whose event is signalled; Pending while it runs.
    State collect();
    State cancel();

    State state() const { return state_; }
    platform::Handle event() const { return event_; }
    // When the report of a completed read reached the host (the system's stamp when it keeps
    // one, else the moment the completion was seen), on the system's monotonicMicros() clock.
    std::int64_t arrivalMicros() const { return arrivalMicros_; }
    // The bytes a completed transfer moved, as the system counts them.
    std::uint32_t transferred() const { return transferred_; }
    // Clears a finished transfer's outcome so that the next one can start.
    void reset() {
        if (state_ != State::Pending) state_ = State::Idle;
    }

private:
    template <typename Start>
    State start(Start startCall);
    State finish(bool succeeded, std::uint32_t transferred);
    State completed(std::uint32_t transferred);

    platform::SystemCalls& sys_;
    platform::Handle device_;
    platform::Handle event_;
    platform::Overlapped overlapped_;
    State state_ = State::Idle;
    std::int64_t arrivalMicros_ = 0;
    std::uint32_t transferred_ = 0;
};

}  // namespace ravurevare::HID_USB_Functions
