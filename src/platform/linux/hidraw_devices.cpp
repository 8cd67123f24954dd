#include "platform/linux/hidraw_devices.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

std::optional<std::vector<std::string>> listHidrawNodes(struct udev* udev) {
    const UdevEnumerate enumerate(udev_enumerate_new(udev));
    // Only devices udev has processed: a node it has not reached yet still has the kernel's
    // mode 0600 (root only) and would be taken for one the rules do not open.
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_add_match_is_initialized(enumerate.get()) < 0 || udev_enumerate_scan_devices(enumerate.get()) < 0)
        return std::nullopt;
    std::vector<std::string> nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const UdevDevice device(udev_device_new_from_syspath(udev, udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (node != nullptr) nodes.emplace_back(node);
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
    return nodes;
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
