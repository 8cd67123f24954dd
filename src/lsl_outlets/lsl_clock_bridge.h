#pragma once
// The host's clock on the Lab Streaming Layer's clock: both are monotonic, so one reading of
// each gives the offset between them for the whole run.

#include "services/clock.h"

namespace ravurevare::lsl_outlets {

class ClockBridge {
public:
    // `hostNow` is the host's clock read just now.
    explicit ClockBridge(services::Micros hostNow);

    // Seconds on the LSL clock (lsl::local_clock) of a moment on the host's clock.
    double lslSeconds(services::Micros hostTime) const {
        return offsetSeconds_ + static_cast<double>(hostTime) / 1e6;
    }

private:
    double offsetSeconds_;
};

}  // namespace ravurevare::lsl_outlets
