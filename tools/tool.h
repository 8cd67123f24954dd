#pragma once
// The command line of `ravurevare`, as a library so that tests run it as a shell would.

#include <functional>
#include <ostream>

#include "sim/sim_bus.h"

namespace ravurevare::tool {

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal;  // progress is shown only on a terminal
};

// What tests change about a run: the virtual clock instead of the real one, and a look at the
// simulated bus once its plates are plugged in (fault switches, more plates) and once more just
// before it goes.
struct ToolSetup {
    bool virtualClock = false;
    std::function<void(sim::SimBus&)> onSimulatedBus;
    std::function<void(sim::SimBus&)> beforeSimulatedBusEnds;
};

// Parses the arguments, runs the command and returns the exit code: 0 on success, 2 after a
// usage error, 1 when the command failed, 128 + the signal when a signal cut a recording short;
// each failure is one line on `err`.
int runTool(int argc, const char* const* argv, ToolStreams streams, const ToolSetup& setup = {});

}  // namespace ravurevare::tool
