#pragma once
// Plates on the simulated bus, on the virtual clock, with plug and play: the bus, the simulated
// system, the host's message loop, and logs of the manager's and the plates' events.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "manager/zel_hid_devices.h"
#include "platform/sim/sim_device_notifications.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare::testing {

inline std::string utf8(const std::u16string& text) { return text::toUtf8(text); }

// Every manager event as one line: "Begin", "Arrived <path> <serial>", "Removed <path> <serial>",
// "NotResponding <path>", "Done <plates> <hids> <changed>". Plate Removal events go to the same
// list as "Removal <serial>", so their order against the manager's events shows.
class EventRecorder : public DevicesEvents {
public:
    std::vector<std::string> events;

    void PlateListUpdateBegin() override { events.push_back("Begin"); }
    void PlateArrived(const std::u16string& path, const std::u16string& serial) override {
        events.push_back("Arrived " + utf8(path) + " " + utf8(serial));
    }
    void PlateRemoved(const std::u16string& path, const std::u16string& serial) override {
        events.push_back("Removed " + utf8(path) + " " + utf8(serial));
    }
    void PlateNotResponding(const std::u16string& path) override { events.push_back("NotResponding " + utf8(path)); }
    void PlateListUpdateDone(std::int32_t plates, std::int32_t hids, bool changed) override {
        events.push_back("Done " + std::to_string(plates) + " " + std::to_string(hids) + " " +
                         (changed ? "true" : "false"));
    }

    // Logs the plate's Removal under the name given.
    void watchRemoval(ZEL_HID_PlateDevice& plate, std::string name) {
        watchers_.push_back(std::make_unique<RemovalWatcher>(events, std::move(name)));
        plate.advise(watchers_.back().get());
    }

    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += (e == event);
        return n;
    }

private:
    class RemovalWatcher : public PlateDeviceEvents {
    public:
        RemovalWatcher(std::vector<std::string>& events, std::string name) : events_(events), name_(std::move(name)) {}
        void Removal() override { events_.push_back("Removal " + name_); }

    private:
        std::vector<std::string>& events_;
        std::string name_;
    };
    std::vector<std::unique_ptr<RemovalWatcher>> watchers_;
};

class ManagerFixture : public ::testing::Test {
protected:
    static constexpr std::uint16_t kVendor = 0x2B9F;
    static constexpr std::uint16_t kProduct = 1;

    ManagerFixture() {
        sys.setReporter([this](const std::string&, const std::string& text) { boxes.push_back(text); });
        platform::connectDeviceNotifications(bus, loop);
    }

    // Plugs a plate of the plates' vendor and product 1; returns its path.
    std::string plug(std::u16string serial, std::uint16_t version = 0x0100) {
        return plug(std::move(serial), sim::DeviceOptions{.versionNumber = version});
    }
    // The same with the system's treatment of the device given (the identifiers are the plates').
    std::string plug(std::u16string serial, sim::DeviceOptions options) {
        sim::PlateConfig config;
        config.serialNumber = std::move(serial);
        config.blankSerialMemory = config.serialNumber.empty();
        options.vendorId = kVendor;
        options.productId = kProduct;
        return bus.plugPlate(std::move(config), std::move(options)).options.path;
    }
    // A plate whose writes never complete: it answers nothing.
    std::string plugSilent() {
        const std::string path = plug(u"MUTE");
        bus.device(path).firmware->faults().allWritesNeverComplete = true;
        return path;
    }

    // Delivers the notifications that plugging and unplugging posted, and forgets the events.
    void settle() {
        loop.doEvents();
        recorder.events.clear();
    }

    ZEL_HID_Devices& manager() {
        if (!devices_) {
            devices_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{sys, loop, acquisitions});
            devices_->advise(&recorder);
        }
        return *devices_;
    }
    void releaseManager() { devices_.reset(); }

    std::shared_ptr<ZEL_HID_PlateDevice> plate(std::int32_t position) {
        return manager().get_Plates()->get_Item(position);
    }
    // The serial numbers in position order.
    std::vector<std::string> serials() {
        std::vector<std::string> list;
        for (const auto& p : manager().get_Plates()->get_NewEnum()) list.push_back(utf8(p->get_SerialNumber()));
        return list;
    }

    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{sys, loop};
    EventRecorder recorder;
    std::vector<std::string> boxes;

private:
    std::unique_ptr<ZEL_HID_Devices> devices_;
};

}  // namespace ravurevare::testing
