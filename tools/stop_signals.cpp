#include "stop_signals.h"

#include <csignal>

namespace ravurevare::tool {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void noteStopSignal(int signal) {
    receivedSignal = signal;
#ifdef _WIN32
    // Windows resets the handler on delivery; `timeout`-like senders may signal twice, and the
    // second must not kill the tool while it is stopping.
    std::signal(signal, noteStopSignal);
#endif
}

void handle(int signal, void (*handler)(int)) {
#ifdef _WIN32
    std::signal(signal, handler);
#else
    // sigaction, not signal(): the handler must stay for a second signal (`timeout` sends its
    // signal to the tool and again to its process group).
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
#endif
}

}  // namespace

StopSignals::StopSignals() {
    receivedSignal = 0;
    handle(SIGINT, noteStopSignal);
    handle(SIGTERM, noteStopSignal);
#ifdef SIGHUP
    // A closed terminal or a dropped SSH session: the run ends as on Ctrl-C, its file whole.
    handle(SIGHUP, noteStopSignal);
#endif
#ifdef SIGPIPE
    // A reader that went away (`stream | head`) is a write error like any other, so the plates
    // are stopped before the tool ends.
    handle(SIGPIPE, SIG_IGN);
#endif
}

StopSignals::~StopSignals() {
    handle(SIGINT, SIG_DFL);
    handle(SIGTERM, SIG_DFL);
#ifdef SIGHUP
    handle(SIGHUP, SIG_DFL);
#endif
#ifdef SIGPIPE
    handle(SIGPIPE, SIG_DFL);
#endif
}

int StopSignals::received() const { return receivedSignal; }

}  // namespace ravurevare::tool
