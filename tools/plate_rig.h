#pragma once
// Everything one run of the tool needs around the plates: the system (the real plates where the
// build has a backend for them, Linux; simulated ones with --sim), an optional protocol trace
// over it, the host thread's message loop on its clock, and the device manager that finds and
// opens the plates.

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_system.h"
#include "manager/zel_hid_devices.h"
#include "plate/acquisition_loop.h"
#include "services/clock.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"
#include "terminal_progress.h"
#include "trace_system_calls.h"

namespace ravurevare::tool {

struct RigOptions {
    int simulatedPlates = 0;  // 0: real plates
    std::string traceFile;    // empty: no trace
    bool replaceTrace = false;  // an existing trace file is replaced only when asked
    // Tests: the virtual clock instead of the real one, and a look at the simulated bus once its
    // plates are plugged in (fault switches, more plates) and just before it goes.
    bool virtualClock = false;
    std::function<void(sim::SimBus&)> onSimulatedBus;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds;
    std::function<void(services::ClockedMessageLoop&)> onLoop;
};

// Which plates a command works on: serial numbers, positions from 1, or (both empty) all.
struct PlateChoice {
    std::vector<std::string> serials;
    std::vector<int> positions;
};

class PlateRig {
public:
    using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

    // Tests: a decorator put over the system, under the trace (a replay of a trace); the rig uses
    // what it returns, which must outlive the rig.
    using OverSystem = std::function<platform::SystemCalls&(platform::SystemCalls&)>;

    // Throws ToolError when the plates cannot be reached at all, std::system_error when the
    // trace cannot be written.
    explicit PlateRig(const RigOptions& options, const OverSystem& overSystem = nullptr);
    ~PlateRig();

    // Opens the plates of the plates' vendor, product 1, any version, through the manager, and
    // returns the chosen ones in the order asked (all in the order found when none is named).
    // Throws ToolError when a chosen one is not there; empty when none is named and none found.
    std::vector<PlatePtr> findPlates(const PlateChoice& choice, TerminalProgress& progress);
    // The same, but throws ToolError when there is no plate at all.
    std::vector<PlatePtr> openPlates(const PlateChoice& choice, TerminalProgress& progress);
    // The plate's position among those found, from 1, as `list` shows it.
    int positionOf(const ZEL_HID_PlateDevice& plate) const;
    // Takes every plate out (each one closes and powers down).
    void closePlates();

    services::ClockedMessageLoop& loop() { return host_->loop(); }
    // Null for simulated plates.
    platform::BackendMeasures* backendMeasures() { return host_->backendMeasures(); }
    services::Clock& clock() { return host_->clock(); }
    // The moment between zeroing and recording: simulated plates take on their known load.
    void plateLoaded() { host_->plateLoaded(); }

private:
    // Outlives everything that registers with its loop (the manager).
    std::unique_ptr<host::HostSystem> host_;
    std::ofstream traceFile_;
    std::unique_ptr<TraceSystemCalls> trace_;
    std::unique_ptr<AcquisitionLoop> acquisitions_;
    std::unique_ptr<ZEL_HID_Devices> manager_;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds_;
};

}  // namespace ravurevare::tool
