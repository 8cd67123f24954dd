#pragma once
// A timer on the host's thread: while enabled it ticks once per interval, and only when the
// host's message loop runs (between calls, or where the component lets pending messages run).

#include <cstdint>

namespace ravurevare::services {

class Timer {
public:
    virtual ~Timer() = default;
    // True starts the timer (first tick one interval from now); false stops it, also from
    // inside its own tick handler.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
    // Milliseconds between ticks. 0 is legal and asks for ticks as soon as the loop can deliver
    // them. Changing it while enabled restarts the countdown.
    virtual void setInterval(std::int32_t milliseconds) = 0;
    virtual std::int32_t interval() const = 0;
};

}  // namespace ravurevare::services
