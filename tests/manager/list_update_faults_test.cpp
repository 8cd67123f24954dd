// The list update in the situations a lab meets: a plate that hangs, two plates with one serial
// number, a device list the system fails to give, plates swapped or re-plugged between two
// updates, and an interface that will not open at first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "manager/manager_fixture.h"

namespace ravurevare::testing {
namespace {

using ::testing::ElementsAre;

std::string arrived(const std::string& path, const std::string& serial) { return "Arrived " + path + " " + serial; }
std::string removed(const std::string& path, const std::string& serial) { return "Removed " + path + " " + serial; }
std::string notResponding(const std::string& path) { return "NotResponding " + path; }

constexpr services::Micros kReplyTimeout = services::millis(1000);

// Counts the write failures a plate reports.
class WriteTimeouts : public PlateDeviceEvents {
public:
    int count = 0;
    void WriteTimeout() override { ++count; }
};

using ListUpdateFaultsTest = ManagerFixture;

TEST_F(ListUpdateFaultsTest, PlateWhoseSerialNumberReadFailsIsNotStoredAndIsTriedAgain) {
    const std::string a = plug(u"A1");
    settle();
    manager().PlateDevicesOpen();

    struct Case {
        const char* name;
        std::function<void(sim::PlateFaults&)> setFaults;
        // Timeouts waited: the serial-number request or its reply, what came before it, and the
        // power-off write of the plate's release.
        int timeouts;
    };
    const Case cases[] = {
        {"takes no command", [](sim::PlateFaults& f) { f.allWritesNeverComplete = true; }, 3},
        {"takes commands but has hung", [](sim::PlateFaults& f) { f.silent = true; }, 2},
        {"answers everything but its serial number", [](sim::PlateFaults& f) { f.repliesNeverCome = {10}; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dead = plug(u"D2");
        c.setFaults(bus.device(dead).firmware->faults());

        // The arrival notification runs the update.
        recorder.events.clear();
        const services::Micros start = clock.now();
        loop.doEvents();
        EXPECT_THAT(recorder.events, ElementsAre("Begin", notResponding(dead), "Done 1 2 false"));
        EXPECT_LE(clock.now() - start, c.timeouts * kReplyTimeout + services::millis(100));

        recorder.events.clear();
        manager().PlateDevicesRefresh();
        EXPECT_THAT(recorder.events, ElementsAre("Begin", notResponding(dead), "Done 1 2 false"));

        // Once it answers, the next update takes it in.
        bus.device(dead).firmware->faults() = {};
        recorder.events.clear();
        manager().PlateDevicesRefresh();
        EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(dead, "D2"), "Done 2 2 true"));

        bus.unplug(dead);
        settle();
        EXPECT_EQ(serials(), std::vector<std::string>{"A1"});
    }
}

TEST_F(ListUpdateFaultsTest, DuplicateSerialNumberIsSkippedAndTheUpdateFinishes) {
    const std::string a = plug(u"A1");
    const std::string b = plug(u"B2");
    settle();
    manager().PlateDevicesOpen();
    recorder.watchRemoval(*plate(2), "B2");

    // B2 is swapped for a plate that has A1's serial number in another letter case. The update
    // that a notification starts skips it, still removes B2 and ends without an error.
    bus.unplug(b);
    const std::string twin = plug(u"a1");
    recorder.events.clear();
    loop.doEvents();
    EXPECT_THAT(recorder.events,
                ElementsAre("Begin", notResponding(twin), "Removal B2", removed(b, "B2"), "Done 1 2 true"));

    // The host's call still learns of the duplicate, once the update has finished.
    recorder.events.clear();
    try {
        manager().PlateDevicesRefresh();
        ADD_FAILURE() << "no duplicate-key error";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kDuplicateKey);
    }
    EXPECT_THAT(recorder.events, ElementsAre("Begin", notResponding(twin), "Done 1 2 false"));

    // Once the key is free, the next update takes the plate in.
    bus.unplug(a);
    recorder.events.clear();
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", notResponding(twin), removed(a, "A1"), "Done 0 1 true"));
    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(twin, "a1"), "Done 1 1 true"));
}

TEST_F(ListUpdateFaultsTest, FailedDeviceListKeepsThePlates) {
    const std::string a = plug(u"A1");
    const std::string b = plug(u"B2");
    settle();
    manager().PlateDevicesOpen();
    recorder.watchRemoval(*plate(1), "A1");
    recorder.watchRemoval(*plate(2), "B2");

    bus.deviceListError = 31;  // ERROR_GEN_FAILURE
    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Done 2 0 false"));
    EXPECT_FALSE(boxes.empty());  // the failed request is shown to the user

    // A notification cannot tell what changed: it changes nothing.
    bus.unplug(b);
    recorder.events.clear();
    loop.doEvents();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(plate(1)->get_DeviceIsOpen());

    bus.deviceListError = 0;
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", "Removal B2", removed(b, "B2"), "Done 1 1 true"));
}

TEST_F(ListUpdateFaultsTest, PlateSwappedForAnotherBeforeTheLoopRunsIsReplaced) {
    const std::string a = plug(u"A1");
    settle();
    manager().PlateDevicesOpen();

    bus.unplug(a);
    const std::string b = plug(u"B2");
    recorder.events.clear();
    loop.doEvents();  // the removal, then the arrival notification
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(b, "B2"), removed(a, "A1"), "Done 1 1 true"));
    EXPECT_EQ(serials(), std::vector<std::string>{"B2"});
}

// Plugs a plate while the plate it watches is taken out, that is while the update that removes
// it lets messages run.
class PlugDuringRemoval : public PlateDeviceEvents {
public:
    explicit PlugDuringRemoval(std::function<void()> plugPlate) : plug_(std::move(plugPlate)) {}
    void Removal() override { plug_(); }

private:
    std::function<void()> plug_;
};

TEST_F(ListUpdateFaultsTest, PlatePluggedWhileAnUpdateRunsIsTakenInAfterIt) {
    const std::string a = plug(u"A1");
    const std::string b = plug(u"B2");
    settle();
    manager().PlateDevicesOpen();
    std::string c;
    PlugDuringRemoval plugger([&] { c = plug(u"C3"); });
    plate(1)->advise(&plugger);

    bus.unplug(a);
    recorder.events.clear();
    loop.doEvents();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", removed(a, "A1"), "Done 1 1 true",  //
                                             "Begin", arrived(c, "C3"), "Done 2 2 true"));
    // Nothing changed during the second update: no third one.
    recorder.events.clear();
    loop.doEvents();
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(ListUpdateFaultsTest, PlateReplugedOnItsPathIsOpenedAfresh) {
    struct Case {
        const char* name;
        std::u16string serial;
    };
    const Case cases[] = {{"the same plate", u"A1"}, {"another plate", u"X9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = plug(u"A1");
        settle();
        manager().PlateDevicesOpen();
        const auto before = plate(1);

        bus.unplug(path);
        plug(c.serial, sim::DeviceOptions{.path = path});
        recorder.events.clear();
        loop.doEvents();
        EXPECT_THAT(recorder.events,
                    ElementsAre("Begin", removed(path, "A1"), arrived(path, utf8(c.serial)), "Done 1 1 true"));
        EXPECT_FALSE(before->get_DeviceIsOpen());

        const auto after = plate(1);
        WriteTimeouts timeouts;
        after->advise(&timeouts);
        after->CMD_ADSync();
        EXPECT_EQ(timeouts.count, 0);
        after->unadvise(&timeouts);

        manager().PlateDevicesClose();
        bus.unplug(path);
        settle();
    }
}

TEST_F(ListUpdateFaultsTest, InterfaceThatWillNotOpenIsNotStoredAndIsTriedAgain) {
    // The probe and the plate's first open fail; its path still names the plates' vendor and
    // product, so it is counted.
    const std::string path = plug(u"A1", sim::DeviceOptions{.failingOpens = 2});
    settle();
    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", notResponding(path), "Done 0 1 false"));

    recorder.events.clear();
    manager().PlateDevicesRefresh();
    EXPECT_THAT(recorder.events, ElementsAre("Begin", arrived(path, "A1"), "Done 1 1 true"));
    EXPECT_TRUE(plate(1)->get_DeviceIsOpen());
}

}  // namespace
}  // namespace ravurevare::testing
