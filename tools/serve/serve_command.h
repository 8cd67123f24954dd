#pragma once
// `ravurevare serve`: the plates' forces live in a browser page, with zero and recording
// buttons. Built where the HTTP library is at hand (Linux).

#include <ostream>
#include <string>

#include "tool_session.h"
#include "plate_streams.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

struct ServeOptions {
    PlateChoice choice;
    std::string listen = "127.0.0.1:8080";  // host:port; port 0 lets the system choose
    double rateHz = 100.0;
    std::string recordings = ".";  // where recordings started from the page go
    LslOptions lsl;                // waitS is not used: the live view runs from the start
};

// Serves until Ctrl-C or SIGTERM. Prints the page's address (with its access token when one is
// needed) on `out` as soon as the page can be opened.
int runServe(ToolSession& session, const ServeOptions& options, std::ostream& out, TerminalProgress& progress);

// "host:port" -> host and port; throws UsageError when it is not that.
std::pair<std::string, int> splitListenAddress(const std::string& address);

}  // namespace ravurevare::tool
