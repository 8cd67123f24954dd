/*
 * Opens the plate session that one run of the tool works on, turning a SessionSetup into host
 * options: the simulated plate count, the virtual clock, the test hooks, and an optional chain of
 * system-call decorators topped by a trace writer. The constructor builds the options, opens the
 * session, then hands its loop to onLoop; the destructor gives tests a last look at the simulated
 * bus. findPlates opens all plates and narrows them to the chosen ones, and openPlates adds the
 * error for finding none. The remaining accessors reach into the session's host state.
 */
#include "tool_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/session_state.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// What would be a message box goes to stderr as one line.
void reportOnOneLine(const std::string& caption, const std::string& text) {
    // CR and LF become spaces, so a message with several lines still prints as one line on stderr.
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
}

// Counts for messages: plates(1) gives "1 plate", plates(0) gives "0 plates".
std::string plates(std::size_t n) { return std::to_string(n) + (n == 1 ? " plate" : " plates"); }

}  // namespace

ToolSession::ToolSession(const SessionSetup& setup) : beforeSimulatedBusEnds_(setup.beforeSimulatedBusEnds) {
#if !defined(__linux__)
    // Simulated plates only when asked for, never as a fallback.
    if (setup.simulatedPlates < 1)
        throw ToolError(
            "no plate found: this build has no backend for real plates yet, so it cannot see any; "
            "use --sim N (or RAVUREVARE_SIMULATE=N) to run on N simulated plates");
#endif
    host::HostSystemOptions options;
    options.simulatedPlates = setup.simulatedPlates;
    options.virtualClock = setup.virtualClock;
    options.onSimulatedBus = setup.onSimulatedBus;
    options.reporter = reportOnOneLine;
    // Adapts overSystem to observeCalls' signature; the clock is not passed on.
    if (setup.overSystem)
        options.observeCalls = [over = setup.overSystem](platform::SystemCalls& system, const services::Clock&)
            -> platform::SystemCalls& { return over(system); };
    // An existing regular file is refused unless --force set replaceTrace. A path that exists but
    // is no regular file passes this test, so a failure to open it is reported just below.
    if (!setup.traceFile.empty()) {
        if (std::filesystem::is_regular_file(setup.traceFile) && !setup.replaceTrace)
            throw ToolError(setup.traceFile + " already exists; use --force to replace it");
        // Binary, as the recordings: the same bytes, line ends included, on every system.
        traceFile_.open(setup.traceFile, std::ios::binary);
        if (!traceFile_)
            throw std::system_error(errno, std::generic_category(), "cannot write the trace to " + setup.traceFile);
        // The trace goes over whatever observeCalls already held, the overSystem decorator when
        // set, so it records what that decorator passes on. Members are destroyed in reverse order
        // of declaration: session_ goes first, then trace_, then traceFile_, so the trace outlives
        // the session and the stream outlives the trace.
        options.observeCalls = [this, under = options.observeCalls](platform::SystemCalls& system,
                                                                    const services::Clock& clock) -> platform::SystemCalls& {
            trace_ = std::make_unique<TraceSystemCalls>(under ? under(system, clock) : system, clock, traceFile_);
            return *trace_;
        };
    }
    try {
        // The library's Error is rethrown as ToolError with the same message.
        session_ = SessionAccess::open(options);
    } catch (const Error& e) {
        throw ToolError(e.what());
    }
    // onLoop is called only now, because loop() reaches into the opened session's state.
    if (setup.onLoop) setup.onLoop(loop());
}

ToolSession::~ToolSession() {
    // simulatedBus() is null for real plates, in which case no hook runs. The hook runs in the
    // destructor's body, before session_ and the trace are destroyed.
    sim::SimBus* bus = SessionAccess::state(*session_).host.simulatedBus();
    if (bus && beforeSimulatedBusEnds_) beforeSimulatedBusEnds_(*bus);
}

std::vector<Plate*> ToolSession::openPlates(const PlateChoice& choice, TerminalProgress& progress) {
    auto found = findPlates(choice, progress);
    // An empty result when nothing was named means no plate is connected at all.
    if (found.empty()) throw ToolError("no plate found; use --sim N to run on N simulated plates");
    return found;
}

std::vector<Plate*> ToolSession::findPlates(const PlateChoice& choice, TerminalProgress& progress) {
    // An empty first argument opens every plate; the progress line counts them as they open and is
    // cleared by finish before any error can print.
    const auto found = session_->open({}, [&progress](int opened, const std::string& serialNumber) {
        progress.showCount("opening plates", opened, printable(serialNumber));
    });
    progress.finish();
    // With nothing named, every plate found is returned in the order found.
    if (choice.serials.empty() && choice.numbers.empty()) return found;

    std::vector<Plate*> chosen;
    // Serials are resolved first, in the order given; the first unknown one throws, naming how
    // many plates were found.
    for (const auto& serial : choice.serials) {
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&](const Plate* p) { return p->identity().serialNumber == serial; });
        if (it == found.end())
            throw ToolError("no plate with serial number " + jsonString(serial) + " (found " + plates(found.size()) +
                            "; see `ravurevare list`)");
        chosen.push_back(*it);
    }
    // Numbers are matched against each plate's own number, which starts from 1 as `list` shows it.
    for (const int number : choice.numbers) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const Plate* p) { return p->number() == number; });
        if (it == found.end())
            throw ToolError("no plate number " + std::to_string(number) + ": found only " + plates(found.size()));
        chosen.push_back(*it);
    }
    // A plate named twice is recorded once.
    std::vector<Plate*> unique;
    // Keeps each plate's first position. For example, serials {"B"} and numbers {1, 2}, where B is
    // plate 2, give [B, plate 1, B] and then [B, plate 1].
    for (Plate* plate : chosen)
        if (std::find(unique.begin(), unique.end(), plate) == unique.end()) unique.push_back(plate);
    return unique;
}

// The clock, loop, backend measures and load step all belong to the host inside the session's
// state; these accessors only pass them through.
services::Clock& ToolSession::clock() { return SessionAccess::state(*session_).host.clock(); }

services::ClockedMessageLoop& ToolSession::loop() { return SessionAccess::state(*session_).host.loop(); }

platform::BackendMeasures* ToolSession::backendMeasures() {
    return SessionAccess::state(*session_).host.backendMeasures();
}

void ToolSession::plateLoaded() { SessionAccess::state(*session_).host.plateLoaded(); }

}  // namespace ravurevare::tool
