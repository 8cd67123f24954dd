#pragma once
// The tool's version: the project's.

namespace ravurevare::tool {

inline constexpr const char* kToolVersion = RAVUREVARE_VERSION;

}  // namespace ravurevare::tool
