#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) end a recording cleanly instead of killing the process: while a
// StopSignals lives they only note the signal, which the run polls with every sample (SIGQUIT,
// Ctrl-\, still ends the process at once). A closed pipe (SIGPIPE) becomes a write error.

namespace ravurevare::tool {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked the run to stop, 0 while none has.
    int received() const;
};

}  // namespace ravurevare::tool
