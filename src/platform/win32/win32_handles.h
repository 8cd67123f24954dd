#pragma once
// The seam's 32-bit handles and the system's HANDLE. Windows keeps kernel handles within 32
// bits on 64-bit systems too, and sign extension keeps INVALID_HANDLE_VALUE (-1) what it is.

#include "platform/win32/windows_headers.h"

#include <cstdint>

#include "platform/system_calls.h"

namespace ravurevare::platform {

inline HANDLE toHandle(Handle handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }

inline Handle fromHandle(HANDLE handle) {
    return static_cast<Handle>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace ravurevare::platform
