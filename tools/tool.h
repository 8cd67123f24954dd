#pragma once
// The command line of `ravurevare`, as a library so that tests run it as a shell would.

#include <ostream>

namespace ravurevare::tool {

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal;  // progress is shown only on a terminal
};

// Parses the arguments, runs the command and returns the exit code: 0 on success, non-zero
// after one line on `err` saying what went wrong.
int runTool(int argc, const char* const* argv, ToolStreams streams);

}  // namespace ravurevare::tool
