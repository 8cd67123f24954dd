#pragma once
// The simulated HID bus: the plates (and any other HID devices) plugged into the simulated
// system, with Windows-like interface paths, plug and unplug, and an observer that sees every
// report that crosses the bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {

// How the system's HID stack treats one device.
struct DeviceOptions {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0x0100;
    // The deepest input queue that the driver accepts (Windows: 512).
    std::uint32_t maxInputBuffers = 512;
    // Opens that fail before the device can be opened again; -1: every open fails.
    int failingOpens = 0;
    // A pending read that is cancelled while the plate has a report on its way completes with
    // that report instead of being aborted (the race that a cancel can lose).
    bool cancelLosesRace = false;
    // Interface path; empty: a Windows-like path is made up from the identifiers.
    std::string path{};
};

enum class Direction { ToPlate, FromPlate };

struct Device {
    int id = 0;
    DeviceOptions options;
    std::unique_ptr<PlateFirmware> firmware;  // null for a device that is not a plate
    bool present = true;
    // The simulated system's handles open on it: a device that is gone is kept for them, so that
    // their transfers fail as on a real system, and forgotten once they are all closed.
    std::vector<std::int32_t> systemHandles;
};

class SimBus {
public:
    using Observer = std::function<void(Micros when, Direction direction, const std::string& path,
                                         const std::uint8_t* bytes, std::size_t size)>;
    using ChangeListener = std::function<void(bool arrival, const Device& device)>;

    SimBus() = default;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Plugs a plate in; returns its device, whose path is set.
    Device& plugPlate(PlateConfig config, DeviceOptions options);
    // Plugs a HID device that is not a plate (it never sends a report).
    Device& plugOther(DeviceOptions options);
    // The device stays readable until the next plug: a gone device that no system handle holds
    // is forgotten then, so that a bus that sees plugs for days does not grow.
    void unplug(const std::string& path);

    // Devices in the order the system lists them: plug order, present ones only.
    std::vector<Device*> present();
    // The devices plugged, in plug order: the present ones, and the gone ones not yet forgotten;
    // reading it allocates nothing.
    const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }
    Device* find(const std::string& path);  // present devices only
    Device& device(const std::string& path);  // any present device; throws when absent

    // Failing device-list requests report this system error code (0: the list works).
    std::uint32_t deviceListError = 0;

    void setObserver(Observer observer) { observer_ = std::move(observer); }
    void observe(Micros when, Direction direction, const std::string& path, const std::uint8_t* bytes,
                 std::size_t size) const {
        if (observer_) observer_(when, direction, path, bytes, size);
    }
    void addChangeListener(ChangeListener listener) { listeners_.push_back(std::move(listener)); }

private:
    Device& add(std::unique_ptr<Device> device);
    void forgetGoneDevices();

    std::vector<std::unique_ptr<Device>> devices_;
    Observer observer_;
    std::vector<ChangeListener> listeners_;
    int nextId_ = 1;
};

// The interface path Windows gives a HID interface of this vendor and product.
std::string windowsLikePath(std::uint16_t vendorId, std::uint16_t productId, int instance);

}  // namespace ravurevare::sim
