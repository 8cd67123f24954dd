// The device manager over hidraw nodes: discovery asks udev and opens only the plates' nodes,
// each once; plates that come and go while it runs arrive and leave through the udev monitor in
// the POSIX message loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "manager/zel_hid_devices.h"
#include "plate/acquisition_loop.h"
#include "platform/linux/linux_system_calls.h"
#include "platform/linux/udev_device_notifications.h"
#include "services/posix_message_loop.h"
#include "support/hidraw_emulation/emulated_plates.h"

namespace ravurevare::platform {
namespace {

using ::testing::ElementsAre;

constexpr services::Micros kGuard = services::millis(10000);  // no wait here may take longer

struct ListLog : DevicesEvents {
    std::vector<std::string> events;
    void PlateArrived(const std::u16string& path, const std::u16string& serial) override {
        events.push_back("arrived " + text::toUtf8(path) + " " + text::toUtf8(serial));
    }
    void PlateRemoved(const std::u16string& path, const std::u16string& serial) override {
        events.push_back("removed " + text::toUtf8(path) + " " + text::toUtf8(serial));
    }
};

sim::Device& plugPlate(emulation::EmulatedPlates& plates, const char16_t* serial) {
    sim::PlateConfig config;
    config.serialNumber = serial;
    return plates.bus().plugPlate(config, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
}

// Opening a hidraw node starts the device's USB polling and costs 50 ms in the kernel, under a
// lock every other open waits for; keyboards and security keys are not to be touched at all.
TEST(HotPlugTest, DiscoveryOpensOnlyThePlatesNodesEachOnce) {
    emulation::EmulatedPlates plates;
    plugPlate(plates, u"ONCE001");
    plates.bus().plugOther(sim::DeviceOptions{0x046D, 0xC52B});
    plugPlate(plates, u"ONCE002");
    plates.expose();

    LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    AcquisitionLoop acquisitions(sys, loop);
    ListLog log;
    ZEL_HID_Devices manager(PlateEnvironment{sys, loop, acquisitions});
    manager.advise(&log);
    manager.PlateDevicesOpen();
    manager.PlateDevicesRefresh();  // a list update finds the same plates without opening anything
    ASSERT_THAT(log.events, ElementsAre("arrived /dev/hidraw0 ONCE001", "arrived /dev/hidraw2 ONCE002"));
    EXPECT_EQ(plates.files().opens("hidraw0"), 1);
    EXPECT_EQ(plates.files().opens("hidraw1"), 0);
    EXPECT_EQ(plates.files().opens("hidraw2"), 1);
    manager.unadvise(&log);
}

TEST(HotPlugTest, PlatesPluggedAndUnpluggedWhileTheManagerRunsArriveAndLeave) {
    emulation::EmulatedPlates plates;
    plugPlate(plates, u"HOT0001");
    plates.expose();

    LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    UdevDeviceNotifications notifications(loop);
    AcquisitionLoop acquisitions(sys, loop);
    ListLog log;
    ZEL_HID_Devices manager(PlateEnvironment{sys, loop, acquisitions});
    manager.advise(&log);
    manager.PlateDevicesOpen();
    ASSERT_THAT(log.events, ElementsAre("arrived /dev/hidraw0 HOT0001"));

    plates.files().withDevices([&] { plugPlate(plates, u"HOT0002"); });
    plates.expose();
    EXPECT_TRUE(loop.runUntil([&] { return log.events.size() == 2; }, loop.clock().now() + kGuard));

    plates.unplug("/dev/hidraw0");
    EXPECT_TRUE(loop.runUntil([&] { return log.events.size() == 3; }, loop.clock().now() + kGuard));
    EXPECT_THAT(log.events, ElementsAre("arrived /dev/hidraw0 HOT0001", "arrived /dev/hidraw1 HOT0002",
                                        "removed /dev/hidraw0 HOT0001"));
    EXPECT_EQ(manager.get_Plates()->get_Count(), 1);
    manager.unadvise(&log);
}

}  // namespace
}  // namespace ravurevare::platform
