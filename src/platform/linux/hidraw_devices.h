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

struct HidrawListing {
    struct Ignored {
        std::string node;    // a second interface of a USB device that looks like a plate's
        std::string listed;  // the interface listed for that device
    };
    std::vector<std::string> nodes;
    std::vector<Ignored> ignored;
};

// The nodes (/dev/hidrawN) of the hidraw devices present that udev has initialised, in the
// order of their numbers, one per USB device that carries a plate: of a device with several
// HID interfaces only the one whose report descriptor (read from sysfs) is a plate's, the
// lowest-numbered when there are more (the others are named in `ignored`). Nullopt when udev
// cannot list them.
std::optional<HidrawListing> listHidrawNodes(struct udev* udev);

// The identity of the hidraw device with this node; nullopt when udev does not know it.
std::optional<HidrawIdentity> hidrawIdentity(struct udev* udev, const std::string& node);

}  // namespace ravurevare::platform
