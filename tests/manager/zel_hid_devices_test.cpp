// The device manager on the simulated bus: the event sequences of its list updates, the type
// registry, plug-and-play notifications, re-entry and release.

#include "manager/zel_hid_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/manager_fixture.h"

namespace ravurevare {

// Reaches the manager's timer, which only the timer component would otherwise tick.
struct DevicesTestAccess {
    static services::Timer& timer(ZEL_HID_Devices& devices) { return *devices.prv_objTimer; }
};

namespace testing {
namespace {

using ::testing::ElementsAre;

std::string arrived(const std::string& path, const std::string& serial) { return "Arrived " + path + " " + serial; }
std::string removed(const std::string& path, const std::string& serial) { return "Removed " + path + " " + serial; }

services::DeviceEvent notification(std::int32_t deviceType, std::int32_t deviceId) {
    services::DeviceEvent event;
    event.deviceType = deviceType;
    event.deviceId = deviceId;
    return event;
}

using DevicesTest = ManagerFixture;

TEST_F(DevicesTest, OpenWithDefaultsRegistersThePlateTypeAndTakesInItsPlates) {
    const std::string a = plug(u"A1");
    bus.plugOther({.vendorId = 0x046D, .productId = 0xC077});
    const std::string b = plug(u"B2", 0x0300);
    settle();

    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(a, "A1"), arrived(b, "B2"), "Done 2 2 true"));
    const auto second = plate(2);
    EXPECT_EQ(second->get_DevicePathName(), text::widen(b));
    EXPECT_TRUE(second->get_DeviceIsOpen());
    EXPECT_EQ(second->get_DevType(), 0);
    EXPECT_EQ(second->get_VID(), 0x2B9F);
    EXPECT_EQ(second->get_PID(), 1);
    EXPECT_EQ(second->get_RID(), 0);
}

// Every report sent to the plates, as one list and per plate.
struct Traffic {
    struct Command {
        std::string path;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Command> sent;
    std::vector<std::vector<std::uint8_t>> to(const std::string& path) const {
        std::vector<std::vector<std::uint8_t>> reports;
        for (const Command& c : sent)
            if (c.path == path) reports.push_back(c.bytes);
        return reports;
    }
    // Position in `sent` of the n-th (0-based) command with the code sent to the plate.
    std::size_t indexOf(const std::string& path, std::uint8_t code, int n = 0) const {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i].path == path && sent[i].bytes[1] == code && n-- == 0) return i;
        return sent.size();
    }
};

TEST_F(DevicesTest, PlatesOpenedTogetherRampUpTogetherAndEachReceivesWhatItWouldAlone) {
    Traffic traffic;
    bus.setObserver([&](services::Micros, sim::Direction direction, const std::string& path, const std::uint8_t* bytes,
                        std::size_t size) {
        if (direction == sim::Direction::ToPlate) traffic.sent.push_back({path, {bytes, bytes + size}});
    });
    const std::string alone = plug(u"A1");
    settle();
    manager().PlateDevicesOpen();
    const auto openedAlone = traffic.to(alone);

    traffic.sent.clear();
    const std::vector<std::string> paths = {plug(u"B2"), plug(u"C3"), plug(u"D4")};
    recorder.events.clear();
    manager().PlateDevicesRefresh();  // the notifications wait in the loop
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(paths[0], "B2"), arrived(paths[1], "C3"),
                                             arrived(paths[2], "D4"), "Done 4 4 true"));
    for (const std::string& path : paths) EXPECT_EQ(traffic.to(path), openedAlone) << path;

    // The last plate is switched on before the first one's excitation takes its first step.
    constexpr std::uint8_t kAnalogPower = 2;
    constexpr std::uint8_t kWriteConverterRecord = 17;
    EXPECT_LT(traffic.indexOf(paths[2], kAnalogPower), traffic.indexOf(paths[0], kWriteConverterRecord, 1));
    bus.setObserver({});  // the plates' release still writes to them
}

TEST_F(DevicesTest, RefreshWithNothingRegisteredBracketsAnEmptyUpdate) {
    plug(u"A1");
    settle();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Done 0 0 false"));
}

TEST_F(DevicesTest, ZeroVendorOrProductRegistersNothing) {
    plug(u"A1");
    settle();
    manager().PlateDevicesOpen(0, 1);
    manager().PlateDevicesOpen(PlateVendorID, 0);
    manager().PlateDevicesRegister(0, 0, 0);
    EXPECT_TRUE(recorder.events.empty());

    // With a type registered before, a zero argument still updates the list.
    manager().PlateDevicesRegister();
    manager().PlateDevicesOpen(0, 0);
    EXPECT_EQ(recorder.events.back(), "Done 1 1 true");
}

TEST_F(DevicesTest, CloseTakesEveryPlateOutWithoutPlateRemoved) {
    plug(u"A1");
    plug(u"B2");
    plug(u"C3");
    settle();
    manager().PlateDevicesOpen();
    for (std::int32_t j = 1; j <= 3; ++j) recorder.watchRemoval(*plate(j), utf8(plate(j)->get_SerialNumber()));
    recorder.events.clear();

    manager().PlateDevicesClose();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Removal C3", "Removal B2", "Removal A1", "Done 0 0 true"));

    // The table is empty now: a refresh finds nothing.
    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Done 0 0 false"));
}

TEST_F(DevicesTest, UnpluggedPlateIsReportedWithItsOldPathAndSerialNumber) {
    const std::string a = plug(u"A1");
    plug(u"B2");
    settle();
    manager().PlateDevicesOpen();
    const auto first = plate(1);
    recorder.watchRemoval(*first, "A1");

    bus.unplug(a);
    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Removal A1", removed(a, "A1"), "Done 1 1 true"));
    EXPECT_FALSE(first->get_DeviceIsOpen());
    EXPECT_EQ(serials(), std::vector<std::string>{"B2"});
}

TEST_F(DevicesTest, PlateThatDoesNotAnswerIsReportedOnEveryUpdateAndNeverStored) {
    const std::string a = plug(u"A1");
    const std::string mute = plugSilent();
    settle();

    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(a, "A1"), "NotResponding " + mute, "Done 1 2 true"));

    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "NotResponding " + mute, "Done 1 2 false"));
}

TEST_F(DevicesTest, SameTypeRegisteredTwiceIsOneEntry) {
    plug(u"A1");
    settle();
    manager().PlateDevicesRegister(PlateVendorID, 1, 0);
    manager().PlateDevicesRegister(PlateVendorID, 1, 0);
    manager().PlateDevicesRefresh();
    EXPECT_EQ(recorder.events.back(), "Done 1 1 true");  // found once, so registered once
}

TEST_F(DevicesTest, PlateFoundByTwoTypesIsCreatedOnceWithTheFirstType) {
    const std::string v5 = plug(u"A1", 5);
    settle();
    manager().PlateDevicesRegister(PlateVendorID, 1, 5);
    manager().PlateDevicesRegister(PlateVendorID, 1, 0);
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(v5, "A1"), "Done 1 2 true"));
    EXPECT_EQ(plate(1)->get_DevType(), 0);
    EXPECT_EQ(plate(1)->get_RID(), 5);

    // Counted once per type but held once: a notification compares paths, so it finds nothing
    // to update.
    recorder.events.clear();
    loop.postDeviceArrival(notification(5, 100));
    loop.doEvents();
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(DevicesTest, VersionNumberIsConvertedBeforeAnythingIsRegistered) {
    const std::string v6 = plug(u"A1", 6);
    settle();
    // Automation rounds half to even.
    manager().PlateDevicesOpen(PlateVendorID, 1, 5.5);
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(v6, "A1"), "Done 1 1 true"));
    EXPECT_EQ(plate(1)->get_RID(), 6);

    manager().PlateDevicesClose();
    recorder.events.clear();
    try {
        manager().PlateDevicesOpen(PlateVendorID, 1, 40000);
        FAIL() << "no overflow";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kOverflow);
    }
    try {
        manager().PlateDevicesOpen(PlateVendorID, 1, u"six");
        FAIL() << "no type mismatch";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kTypeMismatch);
    }
    EXPECT_TRUE(recorder.events.empty());  // nothing registered, so no update either
}

TEST_F(DevicesTest, PlugAndPlayOnTheBusUpdatesTheList) {
    const std::string a = plug(u"A1");
    settle();
    manager().PlateDevicesOpen();
    recorder.events.clear();

    const std::string b = plug(u"B2");
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(b, "B2"), "Done 2 2 true"));

    recorder.events.clear();
    bus.unplug(a);
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", removed(a, "A1"), "Done 1 1 true"));

    // A device of another kind changes no count: no update.
    recorder.events.clear();
    bus.plugOther({.vendorId = 0x046D, .productId = 0xC077});
    loop.doEvents();
    EXPECT_TRUE(recorder.events.empty());
}

// A plate that never answers is counted but never stored, so each notification that is handled
// runs an update: the updates show which notifications were handled.
TEST_F(DevicesTest, RepeatedNotificationsAreHandledOnce) {
    plugSilent();
    settle();
    manager().PlateDevicesRegister();
    struct Step {
        bool arrival;
        std::int32_t deviceId;
        bool handled;
    };
    const Step steps[] = {
        {false, 0, false},  // the state starts as a removal with DeviceID 0
        {true, 7, true},
        {true, 7, false},
        {false, 7, true},
        {false, 7, false},
        {true, 8, true},
        {false, 9, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.deviceId) + (step.arrival ? " arrival" : " removal"));
        recorder.events.clear();
        const services::DeviceEvent event = notification(5, step.deviceId);
        step.arrival ? loop.postDeviceArrival(event) : loop.postDeviceRemoval(event);
        loop.doEvents();
        EXPECT_EQ(recorder.count("Begin"), step.handled ? 1 : 0);
    }
}

TEST_F(DevicesTest, NotificationWithoutADeviceInterfaceUpdatesOnlyAFilledList) {
    plug(u"A1");
    settle();
    manager().PlateDevicesRegister();
    loop.postDeviceArrival(notification(0, 1));
    loop.doEvents();
    EXPECT_TRUE(recorder.events.empty());  // counts 0, holds 0

    manager().PlateDevicesRefresh();
    recorder.events.clear();
    loop.postDeviceArrival(notification(0, 2));
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Done 1 1 false"));  // counts 0, holds 1
}

// A sink that asks for another update from inside the running one.
class NestedRefresh : public DevicesEvents {
public:
    explicit NestedRefresh(ZEL_HID_Devices& devices) : devices_(devices) {}
    void PlateArrived(const std::u16string&, const std::u16string&) override { devices_.PlateDevicesRefresh(); }
    void PlateRemoved(const std::u16string&, const std::u16string&) override { devices_.PlateDevicesOpen(); }

private:
    ZEL_HID_Devices& devices_;
};

TEST_F(DevicesTest, UpdateStartedInsideAnUpdateDoesNothing) {
    const std::string a = plug(u"A1");
    settle();
    NestedRefresh nested(manager());
    manager().advise(&nested);
    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(a, "A1"), "Done 1 1 true"));

    // The removal notification posted by the unplug runs inside RemovePlate's message pumping,
    // in the middle of the update that the refresh started.
    bus.unplug(a);
    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", removed(a, "A1"), "Done 0 0 true"));
    loop.doEvents();
    EXPECT_EQ(recorder.count("Begin"), 1);
    manager().unadvise(&nested);
}

TEST_F(DevicesTest, PlateWithoutSerialNumberTakesTheNextFreeGeneratedKey) {
    const std::string named = plug(u"X1");
    const std::string first = plug(u"");
    settle();
    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(named, "X1"), arrived(first, "USB Device 2"),
                                             "Done 2 2 true"));

    recorder.events.clear();
    bus.unplug(named);
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", removed(named, "X1"), "Done 1 1 true"));

    // The next plate takes position 2, whose generated key the first one already holds.
    recorder.events.clear();
    const std::string second = plug(u"");
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(second, "USB Device 3"), "Done 2 2 true"));

    // A plate stored under a generated key is reported with an empty serial number.
    recorder.events.clear();
    bus.unplug(first);
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", removed(first, ""), "Done 1 1 true"));
}

TEST_F(DevicesTest, TimerTickSwitchesTheTimerOffAndUpdates) {
    plug(u"A1");
    settle();
    manager().PlateDevicesRegister();
    services::Timer& timer = DevicesTestAccess::timer(manager());
    EXPECT_FALSE(timer.enabled());  // the manager never starts it
    timer.setEnabled(true);
    loop.runFor(services::millis(100));
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(recorder.count("Begin"), 1);
    EXPECT_EQ(recorder.count("Done 1 1 true"), 1);
}

TEST_F(DevicesTest, ReleaseRemovesThePlatesUnlessTheHostHoldsTheCollection) {
    plug(u"A1");
    plug(u"B2");
    settle();
    manager().PlateDevicesOpen();
    for (std::int32_t j = 1; j <= 2; ++j) recorder.watchRemoval(*plate(j), utf8(plate(j)->get_SerialNumber()));
    auto held = manager().get_Plates();
    recorder.events.clear();

    releaseManager();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(held->get_Item(1)->get_DeviceIsOpen());
    // Notifications are off: plugging reaches no manager.
    plug(u"C3");
    loop.doEvents();
    EXPECT_EQ(held->get_Count(), 2);

    held.reset();
    EXPECT_THAT(recorder.events, ElementsAre("Removal B2", "Removal A1"));
}

}  // namespace
}  // namespace testing
}  // namespace ravurevare
