#pragma once
// The Windows system's message texts for the error codes a HID transport meets, for backends
// that have no message table of their own. Each ends with the system's CR LF.

#include <cstdint>

namespace ravurevare::platform {

// nullptr when the code has no text.
const char* systemMessage(std::uint32_t code);

}  // namespace ravurevare::platform
