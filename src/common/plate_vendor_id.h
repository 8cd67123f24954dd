#pragma once
// The USB vendor ID of the plates the component serves: the default vendor of the manager's
// PlateDevicesOpen and PlateDevicesRegister, and of the type library's declarations of both.

#include <cstdint>

namespace ravurevare {

inline constexpr std::int16_t PlateVendorID = 0x2B9F;

}  // namespace ravurevare
