#pragma once
// The session one run of the tool works on: the real plates where the build has a backend for
// them (Linux), simulated ones with --sim, an optional protocol trace of every report, and the
// choice of plates a command names (serial numbers, or the session's plate numbers as `list`
// shows them).

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ravurevare/session.hpp"
#include "services/clock.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"
#include "terminal_progress.h"
#include "trace_system_calls.h"

namespace ravurevare::platform {
class BackendMeasures;
}

namespace ravurevare::tool {

struct SessionSetup {
    int simulatedPlates = 0;  // 0: real plates
    std::string traceFile;    // empty: no trace
    bool replaceTrace = false;  // an existing trace file is replaced only when asked
    // Tests: the virtual clock instead of the real one, and a look at the simulated bus once its
    // plates are plugged in (fault switches, more plates) and just before it goes, and at the
    // host thread's loop once it is set up.
    bool virtualClock = false;
    std::function<void(sim::SimBus&)> onSimulatedBus;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds;
    std::function<void(services::ClockedMessageLoop&)> onLoop;
    // Tests: a decorator put over the system, under the trace (a replay of a trace); what it
    // returns must outlive the session.
    std::function<platform::SystemCalls&(platform::SystemCalls&)> overSystem;
};

// Which plates a command works on: serial numbers, plate numbers from 1, or (both empty) all.
struct PlateChoice {
    std::vector<std::string> serials;
    std::vector<int> numbers;
};

class ToolSession {
public:
    // Throws ToolError when the plates cannot be reached at all, std::system_error when the
    // trace cannot be written.
    explicit ToolSession(const SessionSetup& setup);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    Session& session() { return *session_; }

    // Opens the plates and returns the chosen ones in the order asked (all in the order found
    // when none is named), each once. Throws ToolError when a chosen one is not there; empty
    // when none is named and none found.
    std::vector<Plate*> findPlates(const PlateChoice& choice, TerminalProgress& progress);
    // The same, but throws ToolError when there is no plate at all.
    std::vector<Plate*> openPlates(const PlateChoice& choice, TerminalProgress& progress);

    // The session's clock, on which its samples' times count, and the host thread's loop, which
    // the session runs whenever it waits.
    services::Clock& clock();
    services::ClockedMessageLoop& loop();
    // The moment between zeroing and recording: simulated plates take on their known load.
    void plateLoaded();
    // What the real plates' backend tells of its own work; null for simulated plates.
    platform::BackendMeasures* backendMeasures();

private:
    std::ofstream traceFile_;
    std::unique_ptr<TraceSystemCalls> trace_;  // outlives the session, whose calls it sees
    std::unique_ptr<Session> session_;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds_;
};

}  // namespace ravurevare::tool
