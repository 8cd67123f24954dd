#pragma once
// Discovery: which of the HID interfaces present now belong to a plate type (vendor ID, product
// ID, version number), and what are their paths. Each interface is opened briefly to read its
// attributes; one that cannot be opened is judged by the vendor and product tokens in its path.
// Nothing is kept between calls.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace ravurevare::HID_USB_Functions {

// The found paths, index 0 first. A plain vector rather than an automation array: its only
// readers are the device manager and C++ hosts, and the COM layer never hands it out.
using PathList = std::vector<std::string>;

// Fills `paths` with the paths (outer blanks trimmed) of the present interfaces that match the
// type, in the order of the system's interface indices, and returns their number. Version 0
// matches any version. With no match the list holds one empty string. When the device list
// cannot be had, returns 0 and leaves `paths` as it came.
std::int32_t FindHidDevices(platform::SystemCalls& sys, std::int16_t vendorId, std::int16_t productId,
                            std::int16_t versionNumber, PathList& paths);

// True when the open interface's attributes carry the vendor and product ID and either the
// version is 0 or equal. The invalid handle gives false without a system call.
bool MatchHidAttributes(platform::SystemCalls& sys, platform::Handle device, std::int16_t vendorId,
                        std::int16_t productId, std::int16_t versionNumber);

}  // namespace ravurevare::HID_USB_Functions
