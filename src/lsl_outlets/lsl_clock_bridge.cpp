/*
 * Fixes the LSL clock's offset from the host's clock with one paired reading.
 */
#include "lsl_outlets/lsl_clock_bridge.h"

#include <lsl_cpp.h>

namespace ravurevare::lsl_outlets {

// E.g. LSL at 50.0 s and host at 2,000,000 µs give an offset of 48.0 s.
ClockBridge::ClockBridge(services::Micros hostNow)
    : offsetSeconds_(::lsl::local_clock() - static_cast<double>(hostNow) / 1e6) {}

}  // namespace ravurevare::lsl_outlets
