#pragma once
// `ravurevare doctor`: a report on the machine and its plates that a lab runs on its own machine
// and sends with a bug report, as text or JSON.

#include <ostream>

#include "tool_session.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

struct DoctorOptions {
    bool json = false;
    bool simulated = false;  // the session's plates are simulated ones
    double seconds = 10;     // of the recording from every plate at once (0: none)
    double rateHz = 1000;
};

// After the machine's facts, records from every plate found at once and reports per plate the
// samples, whether frames were lost, timeouts and the latency from arrival to processing.
// Exit code 0 when every plate node found can be used and every recording lost nothing, else 1.
int runDoctor(ToolSession& session, const DoctorOptions& options, std::ostream& out, TerminalProgress& progress);

}  // namespace ravurevare::tool
