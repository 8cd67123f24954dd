#pragma once
// A failure the tool reports as one line on stderr, with a non-zero exit code.

#include <stdexcept>
#include <string>

namespace ravurevare::tool {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ravurevare::tool
