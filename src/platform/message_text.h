#pragma once
// FormatMessageA's copy of a system message into the caller's buffer, for the backends that keep
// their own message tables (the simulated system and Linux).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/system_calls.h"

namespace ravurevare::platform {

// ERROR_MR_MID_NOT_FOUND: no text for that message number.
constexpr std::uint32_t kErrorMrMidNotFound = 317;

// Copies as much of `text` as fits with its terminating zero and returns the characters copied;
// without a text (empty) or a buffer, returns 0 and sets `lastError` to kErrorMrMidNotFound.
inline std::uint32_t copyMessageText(std::string_view text, char* buffer, std::uint32_t size,
                                     std::uint32_t& lastError) {
    if (text.empty() || size == 0) {
        lastError = kErrorMrMidNotFound;
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    lastError = win::kErrorSuccess;
    return length;
}

}  // namespace ravurevare::platform
