#include "stop_signals.h"

#include <csignal>

namespace ravurevare::tool {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void noteStopSignal(int signal) {
    receivedSignal = signal;
    std::signal(signal, SIG_DFL);
}

}  // namespace

StopSignals::StopSignals() {
    receivedSignal = 0;
    std::signal(SIGINT, noteStopSignal);
    std::signal(SIGTERM, noteStopSignal);
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int StopSignals::received() const { return receivedSignal; }

}  // namespace ravurevare::tool
