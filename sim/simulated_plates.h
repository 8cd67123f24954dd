#pragma once
// The simulated plates that the tool (`--sim N`) and the COM component (RAVUREVARE_SIMULATE=N)
// serve, with what a recording from them should show.
//
// Plate k (1 to N) has the serial number SIM000k (SIM0010 from the tenth on), firmware 2.1, the
// factory calibration (1000, 1000 and 2000 force units per V/V on the diagonal), 5 V
// excitation, a bridge offset of (20000 k, -15000 k, 30000 k) counts that zeroing removes, and
// converter noise of 150 counts (standard deviation). The plates carry no load until
// applyLoad(); from then on plate k carries the constant load (10 k, -20 k, 700 + 50 k).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/load_model.h"
#include "sim/sim_bus.h"

namespace ravurevare::sim {

inline constexpr int kMaxSimulatedPlates = 16;
inline constexpr double kSimulatedNoiseCounts = 150.0;

std::u16string simulatedSerialNumber(int plate);
Forces simulatedLoad(int plate);
std::array<std::int32_t, 3> simulatedBridgeOffsets(int plate);

class SimulatedPlates {
public:
    // Plugs `count` plates into the bus, as vendor PlateVendorID, product 1.
    SimulatedPlates(SimBus& bus, int count);
    ~SimulatedPlates();

    // Every plate carries its load from the bus time `from` (microseconds) on.
    void applyLoad(Micros from);

private:
    class SwitchedLoad;
    std::vector<std::shared_ptr<SwitchedLoad>> loads_;
};

}  // namespace ravurevare::sim
