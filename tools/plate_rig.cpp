/*
 * Builds the plate stack for one run. A host system is chosen by the options, then an optional
 * test decorator and a protocol trace are layered over its system calls, and the acquisition loop
 * and device manager sit on the outermost layer. findPlates opens every plate through the manager
 * while showing progress, then picks the requested ones by serial or by 1-based position in the
 * manager's order. Host construction errors become ToolError.
 */
#include "plate_rig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// Shows the plates as the manager opens them, one by one: opening takes about a second each.
class OpeningProgress final : public DevicesEvents {
public:
    explicit OpeningProgress(TerminalProgress& progress) : progress_(progress) {}
    // Called through DevicesEvents while advised; the count shown is the number of plates opened
    // so far.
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

// The one place that decides which plates the tool talks to: simulated ones only when asked
// for, never as a fallback.
std::unique_ptr<host::HostSystem> chooseSystem(const RigOptions& options) {
#if !defined(__linux__)
    // Off Linux only simulated plates work, so asking for none fails before any system is built.
    if (options.simulatedPlates < 1)
        throw ToolError(
            "no plate found: this build has no backend for real plates yet, so it cannot see any; "
            "use --sim N (or RAVUREVARE_SIMULATE=N) to run on N simulated plates");
#endif
    host::HostSystemOptions host;
    host.simulatedPlates = options.simulatedPlates;
    host.virtualClock = options.virtualClock;
    host.onSimulatedBus = options.onSimulatedBus;
    host.reporter = reportOnOneLine;
    try {
        return std::make_unique<host::HostSystem>(host);
    } catch (const host::HostSystemError& e) {
        throw ToolError(e.what());
    }
}

}  // namespace

PlateRig::PlateRig(const RigOptions& options, const OverSystem& overSystem) : host_(chooseSystem(options)) {
    platform::SystemCalls* system = &host_->system();
    // The decorator goes directly over the host's calls, and the trace added next wraps it, so the
    // trace records calls as they reach the decorator.
    if (overSystem) system = &overSystem(*system);
    if (!options.traceFile.empty()) {
        if (std::filesystem::is_regular_file(options.traceFile) && !options.replaceTrace)
            throw ToolError(options.traceFile + " already exists; use --force to replace it");
        // Binary, as the recordings: the same bytes, line ends included, on every system.
        traceFile_.open(options.traceFile, std::ios::binary);
        if (!traceFile_)
            throw std::system_error(errno, std::generic_category(), "cannot write the trace to " + options.traceFile);
        trace_ = std::make_unique<TraceSystemCalls>(*system, clock(), traceFile_);
        system = trace_.get();
    }
    // The acquisition loop and the manager both take the outermost layer, so every call they make
    // is traced when tracing is on.
    acquisitions_ = std::make_unique<AcquisitionLoop>(*system, loop());
    manager_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{*system, loop(), *acquisitions_});
    beforeSimulatedBusEnds_ = options.beforeSimulatedBusEnds;
    if (options.onLoop) options.onLoop(loop());
}

PlateRig::~PlateRig() {
    // The hook runs only when there is a simulated bus and a hook set, before host_, the first
    // member declared and the last destroyed, takes the bus away.
    if (sim::SimBus* bus = host_->simulatedBus(); bus && beforeSimulatedBusEnds_) beforeSimulatedBusEnds_(*bus);
}

std::vector<PlateRig::PlatePtr> PlateRig::openPlates(const PlateChoice& choice, TerminalProgress& progress) {
    auto plates = findPlates(choice, progress);
    if (plates.empty()) throw ToolError("no plate found; use --sim N to run on N simulated plates");
    return plates;
}

std::vector<PlateRig::PlatePtr> PlateRig::findPlates(const PlateChoice& choice, TerminalProgress& progress) {
    OpeningProgress opening(progress);
    // The listener is a local, so it is attached only while PlateDevicesOpen runs and is detached
    // before it goes out of scope.
    manager_->advise(&opening);
    manager_->PlateDevicesOpen();
    manager_->unadvise(&opening);
    progress.finish();

    const auto found = manager_->get_Plates()->get_NewEnum();
    if (choice.serials.empty() && choice.positions.empty()) return found;

    std::vector<PlatePtr> chosen;
    for (const auto& serial : choice.serials) {
        // Serials are compared with the plate's serial converted to UTF-8; the first match wins.
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto& p) { return serialOf(p) == serial; });
        if (it == found.end())
            throw ToolError("no plate with serial number " + jsonString(serial) + " (found " +
                            std::to_string(found.size()) + (found.size() == 1 ? " plate" : " plates") +
                            "; see `ravurevare list`)");
        chosen.push_back(*it);
    }
    for (const int position : choice.positions) {
        // Positions count from 1: position 2 of 3 found takes found[1], and a position above the
        // count is refused.
        if (position > static_cast<int>(found.size()))
            throw ToolError("no plate at position " + std::to_string(position) + ": found only " +
                            std::to_string(found.size()));
        chosen.push_back(found[static_cast<std::size_t>(position - 1)]);
    }
    // A plate named twice is recorded once.
    std::vector<PlatePtr> unique;
    // The first occurrence is kept, so a plate named by serial and again by position stays at the
    // place where it was first named.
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

}  // namespace ravurevare::tool
