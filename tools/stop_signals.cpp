#include "stop_signals.h"

#include <csignal>

namespace ravurevare::tool {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void noteStopSignal(int signal) {
    receivedSignal = signal;
    // Some systems reset the handler on delivery; `timeout` sends its signal twice (to the tool
    // and to its process group), and the second must not kill the tool while it is stopping.
    std::signal(signal, noteStopSignal);
}

}  // namespace

StopSignals::StopSignals() {
    receivedSignal = 0;
    std::signal(SIGINT, noteStopSignal);
    std::signal(SIGTERM, noteStopSignal);
#ifdef SIGPIPE
    // A reader that went away (`stream | head`) is a write error like any other, so the plates
    // are stopped before the tool ends.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_DFL);
#endif
}

int StopSignals::received() const { return receivedSignal; }

}  // namespace ravurevare::tool
