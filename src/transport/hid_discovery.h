#pragma once
// Discovery: which of the HID interfaces present now belong to a plate type (vendor ID, product
// ID, version number), and what are their paths. Each interface is opened briefly to read its
// attributes; one that cannot be opened is judged by the vendor and product tokens in its path.
// Nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace ravurevare::HID_USB_Functions {

// The found paths, index 0 first. A plain vector rather than an automation array: its only
// readers are the device manager and C++ hosts, and the COM layer never hands it out.
using PathList = std::vector<std::string>;

// The paths (outer blanks trimmed) of the present interfaces that match the type, in the order
// of the system's interface indices; version 0 matches any version. Nothing when the device list
// cannot be had, so that a failed list is not taken for an empty one.
std::optional<PathList> FindMatchingPaths(platform::SystemCalls& sys, std::int16_t vendorId,
                                          std::int16_t productId, std::int16_t versionNumber);

// The same as an automation caller sees it: fills `paths` and returns their number. With no
// match the list holds one empty string. When the device list cannot be had, returns 0 and
// leaves `paths` as it came.
std::int32_t FindHidDevices(platform::SystemCalls& sys, std::int16_t vendorId, std::int16_t productId,
                            std::int16_t versionNumber, PathList& paths);

// False when an open interface no longer reaches a device: it was unplugged, even if a device
// has come back on the same path since.
bool HidDeviceIsConnected(platform::SystemCalls& sys, platform::Handle device);

// True when the open interface's attributes carry the vendor and product ID and either the
// version is 0 or equal. The invalid handle gives false without a system call.
bool MatchHidAttributes(platform::SystemCalls& sys, platform::Handle device, std::int16_t vendorId,
                        std::int16_t productId, std::int16_t versionNumber);

}  // namespace ravurevare::HID_USB_Functions
