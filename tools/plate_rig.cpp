#include "plate_rig.h"

#include <cstdio>

#include "platform/sim/sim_device_notifications.h"
#include "tool_error.h"

namespace ravurevare::tool {

PlateRig::PlateRig(const RigOptions& options) {
    if (options.simulatedPlates < 1)
        throw ToolError(
            "no plate found: this build has no backend for real plates yet, so it cannot see any; "
            "use --sim N to run on N simulated plates");

    platform::SystemCalls* system = &simulatedSystem_;
    if (!options.traceFile.empty()) {
        traceFile_.open(options.traceFile);
        if (!traceFile_) throw ToolError("cannot write the trace to " + options.traceFile);
        trace_ = std::make_unique<TraceSystemCalls>(*system, clock_, traceFile_);
        system = trace_.get();
    }
    // What would be a message box goes to stderr as one line.
    simulatedSystem_.setReporter([](const std::string& caption, const std::string& text) {
        std::string line = text;
        for (char& c : line)
            if (c == '\r' || c == '\n') c = ' ';
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
    });
    acquisitions_ = std::make_unique<AcquisitionLoop>(*system, loop_);
    platform::connectDeviceNotifications(bus_, loop_);
    simulated_ = std::make_unique<sim::SimulatedPlates>(bus_, options.simulatedPlates);
    manager_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{*system, loop_, *acquisitions_});
}

PlateRig::~PlateRig() = default;

std::vector<PlateRig::PlatePtr> PlateRig::openPlates() {
    manager_->PlateDevicesOpen();
    auto plates = manager_->get_Plates()->get_NewEnum();
    if (plates.empty()) throw ToolError("no plate found; use --sim N to run on N simulated plates");
    return plates;
}

void PlateRig::closePlates() { manager_->PlateDevicesClose(); }

void PlateRig::plateLoaded() { simulated_->applyLoad(clock_.now()); }

}  // namespace ravurevare::tool
