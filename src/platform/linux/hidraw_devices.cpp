#include "platform/linux/hidraw_devices.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string_view>

#include "platform/linux/report_descriptor.h"
#include "platform/linux/udev_objects.h"

namespace ravurevare::platform {
namespace {

constexpr std::string_view kNodePrefix = "/dev/";

// hidraw10 comes after hidraw9.
unsigned long nodeNumber(const std::string& node) {
    const std::size_t digits = node.find_last_not_of("0123456789") + 1;
    return std::strtoul(node.c_str() + digits, nullptr, 10);
}

std::optional<std::uint16_t> hexValue(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0' && *end != '\n') return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// HID_ID is "bus:vendor:product", each in hex ("0003:00002B9F:00000001").
bool parseHidId(const char* hidId, HidrawIdentity& identity) {
    if (hidId == nullptr) return false;
    char* end = nullptr;
    std::strtoul(hidId, &end, 16);
    if (*end != ':') return false;
    const unsigned long vendor = std::strtoul(end + 1, &end, 16);
    if (*end != ':') return false;
    const unsigned long product = std::strtoul(end + 1, &end, 16);
    if (*end != '\0') return false;
    identity.vendorId = static_cast<std::uint16_t>(vendor);
    identity.productId = static_cast<std::uint16_t>(product);
    return true;
}

}  // namespace

std::optional<HidrawListing> listHidrawNodes(struct udev* udev) {
    const UdevEnumerate enumerate(udev_enumerate_new(udev));
    // Only devices udev has processed: a node it has not reached yet still has the kernel's
    // mode 0600 (root only) and would be taken for one the rules do not open.
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_add_match_is_initialized(enumerate.get()) < 0 || udev_enumerate_scan_devices(enumerate.get()) < 0)
        return std::nullopt;
    struct Found {
        std::string node;
        std::string usbDevice;  // empty: on no USB device
        int interfaceNumber = 0;
        bool plate = false;     // its report descriptor is a plate's
    };
    std::vector<Found> found;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const UdevDevice device(udev_device_new_from_syspath(udev, udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (node == nullptr) continue;
        Found each;
        each.node = node;
        // The parents belong to the device and go with it.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device"))
            each.usbDevice = udev_device_get_syspath(usb);
        if (udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_interface"))
            each.interfaceNumber = hexValue(udev_device_get_sysattr_value(usbInterface, "bInterfaceNumber")).value_or(0);
        if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr)) {
            // sysfs has the descriptor for anyone to read: the node need not be opened for it.
            std::ifstream file(std::string(udev_device_get_syspath(hid)) + "/report_descriptor", std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            const auto layout = parseReportDescriptor(bytes.data(), bytes.size());
            each.plate = layout && isPlateLayout(*layout);
        }
        found.push_back(std::move(each));
    }
    // One plate per USB device: a device with a plate's interface shows that one alone (its
    // other interfaces serve something else); with two, the first counts and the other is named.
    HidrawListing listing;
    for (const Found& each : found) {
        const auto plateOfSameDevice = [&](const Found& other) {
            return &other != &each && other.plate && !each.usbDevice.empty() && other.usbDevice == each.usbDevice;
        };
        const auto firstPlate = std::find_if(found.begin(), found.end(), plateOfSameDevice);
        if (firstPlate == found.end()) {
            listing.nodes.push_back(each.node);
        } else if (each.plate && each.interfaceNumber < firstPlate->interfaceNumber) {
            listing.nodes.push_back(each.node);
            listing.ignored.push_back({firstPlate->node, each.node});
        }
    }
    std::sort(listing.nodes.begin(), listing.nodes.end(),
              [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
    return listing;
}

std::optional<HidrawIdentity> hidrawIdentity(struct udev* udev, const std::string& node) {
    if (node.compare(0, kNodePrefix.size(), kNodePrefix) != 0) return std::nullopt;
    const std::string name = node.substr(kNodePrefix.size());
    const UdevDevice device(udev_device_new_from_subsystem_sysname(udev, "hidraw", name.c_str()));
    if (!device) return std::nullopt;
    // The parents belong to the device and go with it.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr);
    HidrawIdentity identity;
    if (hid == nullptr || !parseHidId(udev_device_get_property_value(hid, "HID_ID"), identity)) return std::nullopt;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
    if (usb != nullptr) identity.versionNumber = hexValue(udev_device_get_sysattr_value(usb, "bcdDevice")).value_or(0);
    return identity;
}

}  // namespace ravurevare::platform
