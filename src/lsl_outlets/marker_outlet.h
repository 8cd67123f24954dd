#pragma once
// What happened during a run, as an LSL marker stream beside the plates' streams and on the same
// clock: run started and stopped, zero taken, trigger crossed, plate removed and back, frames lost.

#include <memory>
#include <string>

#include "lsl_outlets/lsl_clock_bridge.h"

namespace lsl {
class stream_outlet;
}

namespace ravurevare::lsl_outlets {

class MarkerOutlet {
public:
    // Named "<prefix> markers"; `sourceId` lets a recorder find this program's markers again.
    MarkerOutlet(const std::string& prefix, const std::string& sourceId, const ClockBridge& clock);
    ~MarkerOutlet();
    MarkerOutlet(const MarkerOutlet&) = delete;
    MarkerOutlet& operator=(const MarkerOutlet&) = delete;

    void mark(const std::string& text, services::Micros hostTime);
    // True once an inlet is connected, or false after `seconds`.
    bool waitForConsumers(double seconds);

private:
    const ClockBridge& clock_;
    std::unique_ptr<::lsl::stream_outlet> outlet_;
};

}  // namespace ravurevare::lsl_outlets
