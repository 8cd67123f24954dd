#pragma once
// A failure the tool reports as one line on stderr, with exit code 1 (2 for a usage error).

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

}  // namespace ravurevare::tool
