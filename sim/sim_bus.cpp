/*
 * Keeps the simulated devices of the bus. Adding a device gives it a fresh id and a path if it has
 * none, then tells every listener. Unplugging only marks a device absent and tells listeners.
 * Absent devices with no open system handles are dropped at the next add. Lookups see present
 * devices only.
 */
#include "sim/sim_bus.h"

#include <cstdio>
#include <stdexcept>

namespace ravurevare::sim {

// Vendor and product print as four lowercase hex digits, and the instance keeps its low 16 bits:
// instance 0x12345 prints as 2345.
std::string windowsLikePath(std::uint16_t vendorId, std::uint16_t productId, int instance) {
    char path[128];
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_%04x&pid_%04x#7&1b3c%04x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  vendorId, productId, static_cast<unsigned>(instance & 0xFFFF));
    return path;
}

void SimBus::forgetGoneDevices() {
    // A device leaves the list only when it is unplugged and no system handle still refers to it.
    // Entries are unique_ptrs, so other Device references stay valid.
    std::erase_if(devices_, [](const std::unique_ptr<Device>& d) { return !d->present && d->systemHandles.empty(); });
}

Device& SimBus::add(std::unique_ptr<Device> device) {
    forgetGoneDevices();
    // Ids only grow, so a device plugged after another was forgotten never takes its id.
    device->id = nextId_++;
    if (device->options.path.empty())
        device->options.path =
            windowsLikePath(device->options.vendorId, device->options.productId, device->id);
    devices_.push_back(std::move(device));
    Device& added = *devices_.back();
    // Listeners run after the device is in the list, so a listener calling find by its path sees
    // it.
    for (const auto& listener : listeners_) listener(true, added);
    return added;
}

Device& SimBus::plugPlate(PlateConfig config, DeviceOptions options) {
    auto device = std::make_unique<Device>();
    device->options = std::move(options);
    device->firmware = std::make_unique<PlateFirmware>(std::move(config));
    return add(std::move(device));
}

Device& SimBus::plugOther(DeviceOptions options) {
    auto device = std::make_unique<Device>();
    device->options = std::move(options);
    return add(std::move(device));
}

void SimBus::unplug(const std::string& path) {
    Device* device = find(path);
    if (!device) return;
    // The entry stays in the list, so listeners and open handles can still reach the device.
    device->present = false;
    for (const auto& listener : listeners_) listener(false, *device);
}

std::vector<Device*> SimBus::present() {
    std::vector<Device*> list;
    for (const auto& d : devices_)
        if (d->present) list.push_back(d.get());
    return list;
}

Device* SimBus::find(const std::string& path) {
    for (const auto& d : devices_)
        if (d->present && d->options.path == path) return d.get();
    return nullptr;
}

Device& SimBus::device(const std::string& path) {
    if (Device* d = find(path)) return *d;
    throw std::out_of_range("no simulated device at " + path);
}

}  // namespace ravurevare::sim
