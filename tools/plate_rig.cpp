#include "plate_rig.h"

#include <cstdio>

#include "platform/sim/sim_device_notifications.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {
// What would be a message box goes to stderr as one line.
void reportOnOneLine(const std::string& caption, const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
}
}  // namespace

PlateRig::PlateRig(const RigOptions& options) {
    platform::SystemCalls* system = &simulatedSystem_;
    simulatedSystem_.setReporter(reportOnOneLine);
    if (options.simulatedPlates < 1) {
#if defined(__linux__)
        try {
            realPlates_ = std::make_unique<platform::LinuxPlatform>(loop_);
        } catch (const std::runtime_error& e) {
            throw ToolError(std::string("cannot look for plates: ") + e.what());
        }
        realPlates_->system().setReporter(reportOnOneLine);
        system = &realPlates_->system();
#else
        throw ToolError(
            "no plate found: this build has no backend for real plates yet, so it cannot see any; "
            "use --sim N to run on N simulated plates");
#endif
    }
    if (!options.traceFile.empty()) {
        traceFile_.open(options.traceFile);
        if (!traceFile_) throw ToolError("cannot write the trace to " + options.traceFile);
        trace_ = std::make_unique<TraceSystemCalls>(*system, clock_, traceFile_);
        system = trace_.get();
    }
    acquisitions_ = std::make_unique<AcquisitionLoop>(*system, loop_);
    if (options.simulatedPlates >= 1) {
        platform::connectDeviceNotifications(bus_, loop_);
        simulated_ = std::make_unique<sim::SimulatedPlates>(bus_, options.simulatedPlates);
    }
    manager_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{*system, loop_, *acquisitions_});
}

PlateRig::~PlateRig() = default;

std::vector<PlateRig::PlatePtr> PlateRig::findPlates() {
    manager_->PlateDevicesOpen();
    return manager_->get_Plates()->get_NewEnum();
}

std::vector<PlateRig::PlatePtr> PlateRig::openPlates() {
    auto plates = findPlates();
    if (plates.empty()) throw ToolError("no plate found; use --sim N to run on N simulated plates");
    return plates;
}

void PlateRig::closePlates() { manager_->PlateDevicesClose(); }

void PlateRig::plateLoaded() {
    if (simulated_) simulated_->applyLoad(clock_.now());
}

}  // namespace ravurevare::tool
