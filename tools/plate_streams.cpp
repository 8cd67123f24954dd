/*
 * Publishes each plate of a run as a Lab Streaming Layer stream through LslPublisher, beside a
 * marker stream. The constructor turns each PlateDescription into a PublishedPlate and registers
 * it, keeping the serial numbers in the same order. publish can therefore name a plate in a marker
 * by its stream index. On the first row after construction or newRun, publish marks the run start;
 * it marks lost frames, then pushes the row's forces at the row's host time.
 */
#include "plate_streams.h"

#include "common/text.h"
#include "text_output.h"

namespace ravurevare::tool {
namespace {

PublishedPlate published(const PlateDescription& plate) {
    PublishedPlate p{.serial = text::toUtf8(plate.serialNumber),
                     .rateHz = plate.rateHz,
                     .labels = plate.layout.components,
                     .unit = plate.layout.unit};
    std::string zero;
    // Joins the zero counts with single spaces: {12, -4, 7} becomes "12 -4 7".
    for (const std::int32_t z : plate.zeroUsed) zero += (zero.empty() ? "" : " ") + std::to_string(z);
    p.facts.emplace_back("firmware", plate.firmware);
    p.facts.emplace_back("path", text::toUtf8(plate.path));
    p.facts.emplace_back("zero_counts", zero);
    p.facts.emplace_back("zero_source", plate.zeroSource);
    p.facts.emplace_back("excitation_volts", number(plate.excitationVolts));
    // The position fact is added only when the layout has one, as three space-separated numbers.
    if (const auto& at = plate.layout.positionM)
        p.facts.emplace_back("position_m", number((*at)[0]) + " " + number((*at)[1]) + " " + number((*at)[2]));
    return p;
}

}  // namespace

PlateStreams::PlateStreams(const LslOptions& options, const std::vector<PlateDescription>& plates,
                           const services::Clock& clock, std::ostream& log)
    : clock_(clock), publisher_(options.prefix, options.chunkMs / 1000, clock.now()) {
    for (const PlateDescription& plate : plates) {
        const PublishedPlate p = published(plate);
        const std::string name = publisher_.addPlate(p);
        // serials_[i] belongs to the i-th stream added, which is the index publish receives.
        serials_.push_back(p.serial);
        log << "publishing plate " << serials_.size() << " as LSL stream '" << name << "' (type Force, source id "
            << p.serial << ", " << number(static_cast<float>(p.rateHz)) << " Hz, 3 channels in " << p.unit << ")\n";
    }
    log << "publishing markers as LSL stream '" << options.prefix << " markers' (type Markers)\n";
}

void PlateStreams::publish(std::size_t stream, const SampleRow& row) {
    if (!started_) {
        started_ = true;
        // The start marker carries the first row's host time rather than the clock's current time,
        // so it lines up with that row.
        publisher_.mark("run started", row.hostTime);
    }
    if (row.gap > 0) {
        // The loss marker shares the row's timestamp and is sent before the row itself.
        publisher_.mark("frames lost: plate " + serials_.at(stream) + ": " + std::to_string(row.gap), row.hostTime);
    }
    publisher_.push(static_cast<int>(stream), row.hostTime, row.forces);
}

}  // namespace ravurevare::tool
