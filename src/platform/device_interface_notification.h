#pragma once

#include <cstdint>

namespace ravurevare::platform {

// What a notification of a device interface carries as its DeviceType, on every backend.
inline constexpr std::int32_t kDeviceInterfaceNotification = 5;

}  // namespace ravurevare::platform
