#pragma once
// What udev knows of the hidraw devices: their device nodes, and for one node the identity that
// HidD_GetAttributes reports on Windows. Vendor and product come from the HID parent's HID_ID;
// the version (bcdDevice) exists only on the USB device further up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct udev;

namespace ravurevare::platform {

struct HidrawIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;  // 0 when the device hangs on no USB device
};

// The nodes (/dev/hidrawN) of the hidraw devices present that udev has initialised, in the
// order of their numbers; nullopt when udev cannot list them.
std::optional<std::vector<std::string>> listHidrawNodes(struct udev* udev);

// The identity of the hidraw device with this node; nullopt when udev does not know it.
std::optional<HidrawIdentity> hidrawIdentity(struct udev* udev, const std::string& node);

}  // namespace ravurevare::platform
