/*
 * Builds the simulated plates and plugs them into a bus. Plate k gets a serial number, a bridge
 * offset and a load, each derived from k. The plate is plugged as vendor PlateVendorID, product 1.
 * Each load is one SwitchedLoad object shared by the plate's config and by this object. That is
 * why applyLoad can switch on every plate's load at once after zeroing, and why all loads read
 * zero before it.
 */
#include "sim/simulated_plates.h"

#include <cstdio>
#include <limits>

#include "common/plate_vendor_id.h"
#include "common/text.h"

namespace ravurevare::sim {

std::u16string simulatedSerialNumber(int plate) {
    char serial[16];
    // Plate 7 gives "SIM0007" and plate 10 gives "SIM0010". The ASCII result is then widened to
    // UTF-16.
    std::snprintf(serial, sizeof serial, "SIM%04d", plate);
    return text::widen(serial);
}

// Scales with the plate number: plate 2 carries (20, -40, 800).
Forces simulatedLoad(int plate) { return {10.0 * plate, -20.0 * plate, 700.0 + 50.0 * plate}; }

std::array<std::int32_t, 3> simulatedBridgeOffsets(int plate) {
    // Scales with the plate number: plate 2 gets (40000, -30000, 60000) counts.
    return {20000 * plate, -15000 * plate, 30000 * plate};
}

// Nothing until it is switched on, then the plate's constant load: someone steps onto the plate
// after it has been zeroed.
class SimulatedPlates::SwitchedLoad final : public LoadModel {
public:
    explicit SwitchedLoad(Forces load) : load_(load) {}
    Forces at(std::int64_t t) const override { return t >= from_ ? load_ : Forces{}; }
    void applyFrom(Micros from) { from_ = from; }

private:
    Forces load_;
    // Starts at the largest Micros, so at() returns empty forces until applyFrom sets a real start
    // time.
    Micros from_ = std::numeric_limits<Micros>::max();
};

SimulatedPlates::SimulatedPlates(SimBus& bus, int count) {
    for (int k = 1; k <= count; ++k) {
        // Held by shared pointer so that the firmware's config.load and loads_ refer to the same
        // object; switching it here changes what the firmware reads.
        auto load = std::make_shared<SwitchedLoad>(simulatedLoad(k));
        PlateConfig config;
        config.serialNumber = simulatedSerialNumber(k);
        config.bridgeOffsetCounts = simulatedBridgeOffsets(k);
        config.noiseCounts = kSimulatedNoiseCounts;
        // Each plate gets its own seed, its number k, so no two plates share a noise seed.
        config.noiseSeed = static_cast<std::uint32_t>(k);
        config.load = load;
        DeviceOptions options;
        options.vendorId = static_cast<std::uint16_t>(PlateVendorID);
        options.productId = 1;
        bus.plugPlate(std::move(config), std::move(options));
        loads_.push_back(std::move(load));
    }
}

SimulatedPlates::~SimulatedPlates() = default;

void SimulatedPlates::applyLoad(Micros from) {
    // Every plate gets the same start time; a later call moves the start for all of them.
    for (const auto& load : loads_) load->applyFrom(from);
}

}  // namespace ravurevare::sim
