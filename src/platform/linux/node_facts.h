#pragma once
// What a lab's machine says about the hidraw nodes of the plates' vendor, for the tool's
// `doctor`: read from udev and sysfs only, so that checking a node never opens it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/report_descriptor.h"
#include "platform/linux/usb_endpoints.h"

struct udev;

namespace ravurevare::platform {

struct HidrawNodeFacts {
    std::string node;                  // /dev/hidrawN
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    int interfaceNumber = -1;          // bInterfaceNumber (-1: on no USB interface)
    int interfacesOnDevice = 0;        // hidraw nodes on the same USB device
    std::optional<ReportLayout> layout;  // from the report descriptor in sysfs
    std::vector<UsbEndpoint> endpoints;  // of its USB interface
    bool userMayOpen = false;          // read and write access for this user (the udev rule's ACL)
    bool initialised = false;          // udev has processed it (its rules have run)
};

// Every hidraw node of this USB vendor, in the order of their numbers.
std::vector<HidrawNodeFacts> describeHidrawNodes(struct udev* udev, std::uint16_t vendorId);

}  // namespace ravurevare::platform
