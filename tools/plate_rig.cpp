#include "plate_rig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "platform/sim/sim_device_notifications.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

std::unique_ptr<services::Clock> makeClock(bool virtualClock) {
    if (virtualClock) return std::make_unique<services::VirtualClock>();
    return std::make_unique<services::RealClock>();
}

// Shows the plates as the manager opens them, one by one: opening takes about a second each.
class OpeningProgress final : public DevicesEvents {
public:
    explicit OpeningProgress(TerminalProgress& progress) : progress_(progress) {}
    void PlateArrived(const std::u16string&, const std::u16string& serialNumber) override {
        ++opened_;
        progress_.showCount("opening plates", opened_, printable(serialNumber));
    }

private:
    TerminalProgress& progress_;
    std::int64_t opened_ = 0;
};

std::string serialOf(const PlateRig::PlatePtr& plate) { return text::toUtf8(plate->get_SerialNumber()); }

// What would be a message box goes to stderr as one line.
void reportOnOneLine(const std::string& caption, const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
}

}  // namespace

PlateRig::PlateRig(const RigOptions& options) : clock_(makeClock(options.virtualClock)) {
    platform::SystemCalls* system = &chooseSystem(options);
    if (!options.traceFile.empty()) {
        if (std::filesystem::is_regular_file(options.traceFile) && !options.replaceTrace)
            throw ToolError(options.traceFile + " already exists; use --force to replace it");
        // Binary, as the recordings: the same bytes, line ends included, on every system.
        traceFile_.open(options.traceFile, std::ios::binary);
        if (!traceFile_)
            throw std::system_error(errno, std::generic_category(), "cannot write the trace to " + options.traceFile);
        trace_ = std::make_unique<TraceSystemCalls>(*system, *clock_, traceFile_);
        system = trace_.get();
    }
    acquisitions_ = std::make_unique<AcquisitionLoop>(*system, *loop_);
    manager_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{*system, *loop_, *acquisitions_});
}

// The one place that decides which plates the tool talks to: simulated ones only when asked
// for, never as a fallback.
platform::SystemCalls& PlateRig::chooseSystem(const RigOptions& options) {
    if (options.simulatedPlates < 1) return realPlates();
    loop_ = std::make_unique<services::ClockedMessageLoop>(*clock_);
    simulatedSystem_ = std::make_unique<platform::SimSystemCalls>(bus_, *clock_);
    simulatedSystem_->setReporter(reportOnOneLine);
    platform::connectDeviceNotifications(bus_, *loop_);
    simulated_ = std::make_unique<sim::SimulatedPlates>(bus_, options.simulatedPlates);
    if (options.onSimulatedBus) options.onSimulatedBus(bus_);
    beforeSimulatedBusEnds_ = options.beforeSimulatedBusEnds;
    return *simulatedSystem_;
}

platform::SystemCalls& PlateRig::realPlates() {
#if defined(__linux__)
    // hidraw devices and udev's plug and play, watched by a poll()-based loop on the real clock.
    auto loop = std::make_unique<services::PosixMessageLoop>();
    try {
        linuxPlates_ = std::make_unique<platform::LinuxPlatform>(*loop);
    } catch (const std::runtime_error& e) {
        throw ToolError(std::string("cannot look for plates: ") + e.what());
    }
    linuxPlates_->system().setReporter(reportOnOneLine);
    loop_ = std::move(loop);
    return linuxPlates_->system();
#else
    throw ToolError(
        "no plate found: this build has no backend for real plates yet, so it cannot see any; "
        "use --sim N (or RAVUREVARE_SIMULATE=N) to run on N simulated plates");
#endif
}

PlateRig::~PlateRig() {
    if (simulated_ && beforeSimulatedBusEnds_) beforeSimulatedBusEnds_(bus_);
}

std::vector<PlateRig::PlatePtr> PlateRig::openPlates(const PlateChoice& choice, TerminalProgress& progress) {
    auto plates = findPlates(choice, progress);
    if (plates.empty()) throw ToolError("no plate found; use --sim N to run on N simulated plates");
    return plates;
}

std::vector<PlateRig::PlatePtr> PlateRig::findPlates(const PlateChoice& choice, TerminalProgress& progress) {
    OpeningProgress opening(progress);
    manager_->advise(&opening);
    manager_->PlateDevicesOpen();
    manager_->unadvise(&opening);
    progress.finish();

    const auto found = manager_->get_Plates()->get_NewEnum();
    if (choice.serials.empty() && choice.positions.empty()) return found;

    std::vector<PlatePtr> chosen;
    for (const auto& serial : choice.serials) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto& p) { return serialOf(p) == serial; });
        if (it == found.end())
            throw ToolError("no plate with serial number " + jsonString(serial) + " (found " +
                            std::to_string(found.size()) + (found.size() == 1 ? " plate" : " plates") +
                            "; see `ravurevare list`)");
        chosen.push_back(*it);
    }
    for (const int position : choice.positions) {
        if (position > static_cast<int>(found.size()))
            throw ToolError("no plate at position " + std::to_string(position) + ": found only " +
                            std::to_string(found.size()));
        chosen.push_back(found[static_cast<std::size_t>(position - 1)]);
    }
    // A plate named twice is recorded once.
    std::vector<PlatePtr> unique;
    for (const auto& plate : chosen)
        if (std::find(unique.begin(), unique.end(), plate) == unique.end()) unique.push_back(plate);
    return unique;
}

int PlateRig::positionOf(const ZEL_HID_PlateDevice& plate) const {
    const auto found = manager_->get_Plates()->get_NewEnum();
    const auto it = std::find_if(found.begin(), found.end(), [&](const auto& p) { return p.get() == &plate; });
    return static_cast<int>(it - found.begin()) + 1;
}

void PlateRig::closePlates() { manager_->PlateDevicesClose(); }

void PlateRig::plateLoaded() {
    if (simulated_) simulated_->applyLoad(clock_->now());
}

}  // namespace ravurevare::tool
