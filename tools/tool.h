#pragma once
// The command line of `ravurevare`, as a library so that tests run it as a shell would.

#include <functional>
#include <ostream>
#include <utility>

#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare::tool {

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal;  // progress is shown only on a terminal
};

// What tests change about a run: the virtual clock instead of the real one, a look at the
// simulated bus once its plates are plugged in (fault switches, more plates) and once more just
// before it goes, and a look at the host thread's loop once it is set up (a handler that keeps
// the thread, as a stalled host does; whatever it sets up there goes before the bus does).
struct ToolSetup {
    ToolSetup(bool virtualClock = false, std::function<void(sim::SimBus&)> onSimulatedBus = nullptr,
              std::function<void(sim::SimBus&)> beforeSimulatedBusEnds = nullptr,
              std::function<void(services::ClockedMessageLoop&)> onLoop = nullptr)
        : virtualClock(virtualClock),
          onSimulatedBus(std::move(onSimulatedBus)),
          beforeSimulatedBusEnds(std::move(beforeSimulatedBusEnds)),
          onLoop(std::move(onLoop)) {}

    bool virtualClock = false;
    std::function<void(sim::SimBus&)> onSimulatedBus;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds;
    std::function<void(services::ClockedMessageLoop&)> onLoop;
};

// Parses the arguments, runs the command and returns the exit code: 0 on success, 2 after a
// usage error, 1 when the command failed, 128 + the signal when a signal cut a recording short;
// each failure is one line on `err`.
int runTool(int argc, const char* const* argv, ToolStreams streams, const ToolSetup& setup = {});

}  // namespace ravurevare::tool
