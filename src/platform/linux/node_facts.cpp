/*
 * Lists the hidraw nodes of one USB vendor with what udev and sysfs say about each, without
 * opening any node. describeHidrawNodes enumerates the hidraw subsystem, keeps the nodes whose
 * identity from hidrawIdentity matches the vendor, and for each one collects its USB interface
 * number and endpoints, its parsed report descriptor, its access and its udev state. It then
 * counts the hidraw nodes on each node's USB device and sorts the result by node number.
 */
#include "platform/linux/node_facts.h"

#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/linux/hidraw_devices.h"
#include "platform/linux/udev_objects.h"

namespace ravurevare::platform {
namespace {

// Parses a sysfs attribute as hex, so "01" gives 1; a null device or a missing attribute gives -1.
int hexAttribute(udev_device* device, const char* name) {
    const char* text = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    return text ? static_cast<int>(std::strtol(text, nullptr, 16)) : -1;
}

// Empty when the node has no USB device above it; that empty string is treated as "on no device"
// when nodes are counted below.
std::string usbDeviceOf(udev_device* device) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    return usb ? udev_device_get_syspath(usb) : std::string();
}

}  // namespace

std::vector<HidrawNodeFacts> describeHidrawNodes(struct udev* udev, std::uint16_t vendorId) {
    std::vector<HidrawNodeFacts> facts;
    std::vector<std::string> usbDevices;
    const UdevEnumerate enumerate(udev_enumerate_new(udev));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return facts;
    std::vector<std::string> allUsbDevices;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const UdevDevice device(udev_device_new_from_syspath(udev, udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (node == nullptr) continue;
        // Recorded for every hidraw node before the identity check, so the count below includes
        // nodes whose identity cannot be read.
        allUsbDevices.push_back(usbDeviceOf(device.get()));
        const auto identity = hidrawIdentity(udev, node);
        if (!identity || identity->vendorId != vendorId) continue;
        HidrawNodeFacts each;
        each.node = node;
        each.vendorId = identity->vendorId;
        each.productId = identity->productId;
        each.versionNumber = identity->versionNumber;
        // Parents returned by libudev belong to the child device and are released with it, so they
        // are not wrapped in UdevDevice.
        udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_interface");
        each.interfaceNumber = hexAttribute(usbInterface, "bInterfaceNumber");
        if (usbInterface != nullptr) each.endpoints = readUsbEndpoints(udev_device_get_syspath(usbInterface));
        if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr)) {
            std::ifstream file(std::string(udev_device_get_syspath(hid)) + "/report_descriptor", std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            if (!bytes.empty()) each.layout = parseReportDescriptor(bytes.data(), bytes.size());
        }
        // access() checks with the real user and group IDs and does not open the node.
        each.userMayOpen = ::access(node, R_OK | W_OK) == 0;
        each.initialised = udev_device_get_is_initialized(device.get()) > 0;
        facts.push_back(each);
        // Kept parallel to facts, so index i names the USB device of facts[i]; the counting loop
        // relies on this, which is why the sort comes after it.
        usbDevices.push_back(usbDeviceOf(device.get()));
    }
    // Nodes hidraw3 and hidraw4 on one USB device both get 2; a node without a USB device gets 1
    // rather than the number of other nodes without one.
    for (std::size_t i = 0; i < facts.size(); ++i)
        facts[i].interfacesOnDevice = usbDevices[i].empty()
                                          ? 1
                                          : static_cast<int>(std::count(allUsbDevices.begin(), allUsbDevices.end(), usbDevices[i]));
    // For "/dev/hidraw12" the last non-digit is 'w', so parsing starts at "12"; sorting
    // numerically places hidraw10 after hidraw9, which text order would not.
    const auto number = [](const HidrawNodeFacts& f) { return std::strtoul(f.node.c_str() + f.node.find_last_not_of("0123456789") + 1, nullptr, 10); };
    std::sort(facts.begin(), facts.end(), [&](const auto& a, const auto& b) { return number(a) < number(b); });
    return facts;
}

}  // namespace ravurevare::platform
