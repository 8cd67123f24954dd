/*
 * Publishes one plate's forces as a three-channel float LSL stream, whose channel labels, unit,
 * plate facts and driver version are written by describe. push fills a fixed chunk of values and
 * stamps and sends it only when full. flush sends a partial chunk, so until it is called the last
 * frames wait. Stamps go through the clock bridge held by reference, so that bridge must outlive
 * the outlet.
 */
#include "lsl_outlets/plate_outlet.h"

#include <lsl_cpp.h>

#include <algorithm>
#include <cmath>


namespace ravurevare::lsl_outlets {
namespace {

::lsl::stream_info describe(const PlateStream& stream, const std::string& name) {
    ::lsl::stream_info info(name, "Force", 3, stream.rateHz, ::lsl::cf_float32, stream.serial);
    auto desc = info.desc();
    auto channels = desc.append_child("channels");
    for (const std::string& label : stream.labels) {
        channels.append_child("channel")
            .append_child_value("label", label)
            .append_child_value("unit", stream.unit)
            .append_child_value("type", "Force");
    }
    auto acquisition = desc.append_child("acquisition");
    acquisition.append_child_value("manufacturer", "RAVUREVARE").append_child_value("serial_number", stream.serial);
    auto plate = desc.append_child("plate");
    for (const auto& [key, value] : stream.facts) plate.append_child_value(key, value);
    desc.append_child_value("driver_version", RAVUREVARE_VERSION);
    return info;
}

}  // namespace

PlateOutlet::PlateOutlet(const PlateStream& stream, const ClockBridge& clock, double chunkSeconds)
    : clock_(clock),
      name_(stream.prefix + " " + stream.serial),
      outlet_(std::make_unique<::lsl::stream_outlet>(describe(stream, name_), 0, kBufferedSeconds)),
      chunkSamples_(static_cast<std::size_t>(std::max(1L, std::lround(stream.rateHz * chunkSeconds)))),
      values_(3 * chunkSamples_),
      stamps_(chunkSamples_) {}

PlateOutlet::~PlateOutlet() = default;

bool PlateOutlet::waitForConsumers(double seconds) { return outlet_->wait_for_consumers(seconds); }

bool PlateOutlet::hasConsumers() { return outlet_->have_consumers(); }

// Called for every frame of every plate: plain stores into the chunk, no container growth
// (which cost four times liblsl's own handling of a sample in a Debug build).
void PlateOutlet::push(services::Micros hostTime, const std::array<float, 3>& forces) {
    // Frame number filled_ takes values 3·filled_ to 3·filled_+2. filled_ stays below
    // chunkSamples_ because it is reset on reaching it.
    float* values = values_.data() + 3 * filled_;
    values[0] = forces[0];
    values[1] = forces[1];
    values[2] = forces[2];
    stamps_.data()[filled_] = clock_.lslSeconds(hostTime);
    if (++filled_ == chunkSamples_) flush();
}

void PlateOutlet::flush() {
    // An empty chunk sends nothing, so flushing twice is harmless.
    if (filled_ == 0) return;
    // The count is in values, not frames: channels interleaved frame by frame, each frame with its
    // own stamp, sent at once.
    outlet_->push_chunk_multiplexed(values_.data(), stamps_.data(), 3 * filled_, true);
    filled_ = 0;
}

}  // namespace ravurevare::lsl_outlets
