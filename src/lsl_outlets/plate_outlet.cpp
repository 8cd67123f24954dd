#include "lsl_outlets/plate_outlet.h"

#include <lsl_cpp.h>

#include <algorithm>
#include <cmath>


namespace ravurevare::lsl_outlets {
namespace {

// Inlets see at most this much added by chunking.
constexpr double kChunkSeconds = 0.004;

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

PlateOutlet::PlateOutlet(const PlateStream& stream, const ClockBridge& clock)
    : clock_(clock),
      name_(stream.prefix + " " + stream.serial),
      outlet_(std::make_unique<::lsl::stream_outlet>(describe(stream, name_), 0, kBufferedSeconds)),
      chunkSamples_(static_cast<std::size_t>(std::max(1L, std::lround(stream.rateHz * kChunkSeconds)))) {
    values_.reserve(3 * chunkSamples_);
    stamps_.reserve(chunkSamples_);
}

PlateOutlet::~PlateOutlet() = default;

bool PlateOutlet::waitForConsumers(double seconds) { return outlet_->wait_for_consumers(seconds); }

void PlateOutlet::push(services::Micros hostTime, const std::array<float, 3>& forces) {
    values_.insert(values_.end(), forces.begin(), forces.end());
    stamps_.push_back(clock_.lslSeconds(hostTime));
    if (stamps_.size() >= chunkSamples_) flush();
}

void PlateOutlet::flush() {
    if (stamps_.empty()) return;
    outlet_->push_chunk_multiplexed(values_.data(), stamps_.data(), values_.size(), true);
    values_.clear();
    stamps_.clear();
}

}  // namespace ravurevare::lsl_outlets
