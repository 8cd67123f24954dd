/*
 * Publishes markers as one single-channel string stream at irregular rate. Each marker is stamped
 * by converting the caller's host time through the shared clock bridge.
 */
#include "lsl_outlets/marker_outlet.h"

#include <lsl_cpp.h>

namespace ravurevare::lsl_outlets {

MarkerOutlet::MarkerOutlet(const std::string& prefix, const std::string& sourceId, const ClockBridge& clock)
    : clock_(clock),
      outlet_(std::make_unique<::lsl::stream_outlet>(
          ::lsl::stream_info(prefix + " markers", "Markers", 1, ::lsl::IRREGULAR_RATE, ::lsl::cf_string, sourceId))) {}

MarkerOutlet::~MarkerOutlet() = default;

bool MarkerOutlet::waitForConsumers(double seconds) { return outlet_->wait_for_consumers(seconds); }

void MarkerOutlet::mark(const std::string& text, services::Micros hostTime) {
    // The stamp is the given host time, not the moment of the call, and the final true asks liblsl
    // to send it at once.
    outlet_->push_sample(&text, clock_.lslSeconds(hostTime), true);
}

}  // namespace ravurevare::lsl_outlets
