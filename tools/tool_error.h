#pragma once
// A failure the tool reports as one line on stderr, with exit code 1 (2 for a usage error, 128 +
// the signal for a run a signal stopped).

#include <stdexcept>
#include <string>

namespace ravurevare::tool {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

class StoppedBySignal : public ToolError {
public:
    StoppedBySignal(const std::string& what, int signal) : ToolError(what), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

}  // namespace ravurevare::tool
