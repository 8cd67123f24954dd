#pragma once
// Everything one run of the tool needs around the plates: the system (the real plates where the
// build has a backend for them, Linux; simulated ones with --sim), an optional protocol trace
// over it, the host thread's real-time message loop, and the device manager that finds and
// opens the plates.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "manager/zel_hid_devices.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "services/clock.h"
#include "services/clocked_message_loop.h"
#if defined(__linux__)
#include "platform/linux/linux_platform.h"
#include "services/posix_message_loop.h"
#endif
#include "sim/sim_bus.h"
#include "sim/simulated_plates.h"
#include "trace_system_calls.h"

namespace ravurevare::tool {

struct RigOptions {
    int simulatedPlates = 0;  // 0: real plates
    std::string traceFile;    // empty: no trace
};

class PlateRig {
public:
    using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

    // Throws ToolError when the plates cannot be reached at all or the trace cannot be written.
    explicit PlateRig(const RigOptions& options);
    ~PlateRig();

    // Opens the plates of the plates' vendor, product 1, any version, through the manager, in
    // the order found; empty when there is none.
    std::vector<PlatePtr> findPlates();
    // The same, but throws ToolError when there is none.
    std::vector<PlatePtr> openPlates();
    // Takes every plate out (each one closes and powers down).
    void closePlates();

    services::ClockedMessageLoop& loop() { return loop_; }
    // The moment between zeroing and recording: simulated plates take on their known load.
    void plateLoaded();

private:
    services::RealClock clock_;
    sim::SimBus bus_;
    platform::SimSystemCalls simulatedSystem_{bus_, clock_};
    std::ofstream traceFile_;
    std::unique_ptr<TraceSystemCalls> trace_;
#if defined(__linux__)
    services::PosixMessageLoop loop_;
    std::unique_ptr<platform::LinuxPlatform> realPlates_;
#else
    services::ClockedMessageLoop loop_{clock_};
#endif
    std::unique_ptr<AcquisitionLoop> acquisitions_;
    std::unique_ptr<sim::SimulatedPlates> simulated_;
    std::unique_ptr<ZEL_HID_Devices> manager_;
};

}  // namespace ravurevare::tool
