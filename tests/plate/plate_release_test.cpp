// Letting go of a plate: removed (as closing the plates does) or released by its host, in the
// middle of a run or from inside its own handlers. The plate must end stopped and powered down
// where it can still be reached, free for the next object, and the samples a run stored must
// reach the host before the plate goes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "plate_fixture.h"
#include "platform/sim/sim_device_notifications.h"

namespace ravurevare::testing {
namespace {

class PlateReleaseTest : public PlateFixture {
protected:
    // Setting the path opens and initialises the plate.
    std::unique_ptr<ZEL_HID_PlateDevice> openOn(const std::string& path) {
        auto plate = makePlate();
        plate->put_DevicePathName(text::widen(path));
        return plate;
    }
    bool runUntilLogged(const std::string& event, std::int32_t withinMs) {
        // Runs messages until the event is logged or the deadline passes; false means the deadline
        // passed.
        return loop.runUntil([&] { return log.count(event) > 0; }, clock.now() + services::millis(withinMs));
    }
};

// Host code run inside a plate's SampleIn.
class SampleHook : public PlateDeviceEvents {
public:
    explicit SampleHook(std::function<void(std::int32_t)> hook) : hook_(std::move(hook)) {}
    // Passes on only the sample number; the channel and volt values are dropped.
    void SampleIn(std::int32_t sample, Channels3, Volts3) override { hook_(sample); }

private:
    std::function<void(std::int32_t)> hook_;
};

TEST_F(PlateReleaseTest, PlateLetGoMidRunIsStoppedPoweredDownAndFreeForTheNextObject) {
    // Both ways of letting go must leave the plate in the same state.
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "released");
        const std::string path = plug();
        auto plate = openOn(path);
        plate->Acquisition_start();
        // Sleep moves time on without running messages, so samples are still pending when the
        // plate is let go.
        sys.Sleep(300);  // the plate streams; the host has not let messages run yet
        if (removed) {
            PlateDeviceTestAccess::DeviceRemoved(*plate);
            EXPECT_FALSE(plate->get_DeviceIsOpen());
            EXPECT_FALSE(plate->get_AcquisitionON());
        } else {
            // Destroying the object is the host's release.
            plate.reset();
        }
        EXPECT_FALSE(firmware(path).acquiring());
        EXPECT_FALSE(firmware(path).analogPowerOn());

        // A new object on the same path must open and finish a 10-sample run within 5 s, which
        // shows the path was freed.
        auto next = openOn(path);
        log.clear();
        next->Acquisition_start(10, -1, false, false, 0, 0);
        EXPECT_TRUE(runUntilLogged("TestDone 10", 5'000));
    }
}

TEST_F(PlateReleaseTest, InitialisationThatFindsTheConverterRunningStopsIt) {
    const std::string path = plug();
    firmware(path).receive({0, 24, 1, 0, 0}, clock.now());  // left running by an earlier host
    ASSERT_TRUE(firmware(path).acquiring());
    // Opening alone must stop the running conversion, and a single acquisition must then complete.
    auto plate = openOn(path);
    EXPECT_FALSE(firmware(path).acquiring());
    EXPECT_FALSE(plate->get_AcquisitionON());
    log.clear();
    plate->Acquire_Single();
    EXPECT_TRUE(runUntilLogged("TestDone 1", 3'000));
}

TEST_F(PlateReleaseTest, RemovalInsideItsOwnDataHandlerEndsClosedStoppedIdleAfterHandingOverTheRun) {
    const std::string path = plug();
    auto plate = openOn(path);
    // The removal is made from inside SampleIn, at sample 3.
    SampleHook closeFromHandler([&](std::int32_t sample) {
        if (sample == 3) PlateDeviceTestAccess::DeviceRemoved(*plate);
    });
    plate->advise(&closeFromHandler);
    log.clear();
    plate->Acquisition_start(-1, -1, true, false, 0, 0);
    ASSERT_TRUE(runUntilLogged("Removal", 5'000));

    EXPECT_FALSE(plate->get_DeviceIsOpen());
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_FALSE(firmware(path).acquiring());
    EXPECT_FALSE(firmware(path).analogPowerOn());
    // Samples 0 to 3 and their TestDone reach the host before Removal, so the stored run is handed
    // over first.
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "SampleIn 1", "SampleIn 2", "SampleIn 3",
                                                    "TestDone 3", "Removal"}));
}

TEST_F(PlateReleaseTest, UnpluggedPlateIsRemovedAtOnceAfterHandingOverWhatItStored) {
    // Routes the bus's plug events to the loop's device notifiers.
    platform::connectDeviceNotifications(bus, loop);
    const std::string path = plug();
    auto plate = openOn(path);
    // The removal notification takes the plate through its removal, as the device manager does.
    auto notifier = loop.createDeviceNotifier(
        {.arrival = {}, .removeComplete = [&](const services::DeviceEvent&) {
             PlateDeviceTestAccess::DeviceRemoved(*plate);
         }});
    notifier->setNotificationsOn(true);
    sim::Micros unplugged = 0;
    std::unique_ptr<services::Timer> unplug;
    // The timer disables itself on its first tick, so the plate is unplugged once. The lambda
    // reaches unplug by reference, after the assignment.
    unplug = loop.createTimer([&] {
        unplug->setEnabled(false);
        unplugged = clock.now();
        bus.unplug(path);
    });
    unplug->setInterval(1'000);
    unplug->setEnabled(true);
    log.clear();

    plate->Acquisition_start(-1, -1, false, false);
    ASSERT_TRUE(runUntilLogged("Removal", 10'000));
    // Removal comes within 50 ms of the unplug and logs no ReadTimeout, so it does not wait out a
    // read.
    EXPECT_LT(clock.now() - unplugged, services::millis(50));
    EXPECT_EQ(log.count("ReadTimeout"), 0);
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events.front().rfind("TestDone ", 0), 0u);
    // substr(9) skips "TestDone ", so more than 50 stored samples were handed over.
    EXPECT_GT(std::stoi(log.events.front().substr(9)), 50);
    EXPECT_EQ(log.events.back(), "Removal");
}

// Releases the host's reference to the plate when the named event comes.
class ReleaseOn : public PlateDeviceEvents {
public:
    // Keeps a reference to the caller's shared_ptr, so reset() drops the caller's own owner.
    ReleaseOn(std::string event, std::shared_ptr<ZEL_HID_PlateDevice>& plate)
        : event_(std::move(event)), plate_(plate) {}
    void SampleIn(std::int32_t, Channels3, Volts3) override { on("SampleIn"); }
    void ForcesIn(std::int32_t, Forces3, Volts3) override { on("ForcesIn"); }
    void ZeroDone(std::int32_t, Statistics3, Statistics3, Statistics3) override { on("ZeroDone"); }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        on("TestDone");
    }
    void BufferOverRun(std::int32_t) override { on("BufferOverRun"); }
    void ReadTimeout() override { on("ReadTimeout"); }
    void WriteTimeout() override { on("WriteTimeout"); }

private:
    void on(const std::string& event) {
        // Resetting here can destroy the plate while its handler is still running.
        if (event == event_) plate_.reset();
    }
    std::string event_;
    std::shared_ptr<ZEL_HID_PlateDevice>& plate_;
};

TEST_F(PlateReleaseTest, HostMayReleaseThePlateInsideAnyOfItsHandlers) {
    using Start = std::function<void(ZEL_HID_PlateDevice&, sim::PlateFirmware&)>;
    // A continuous run that raises both sample and force events.
    const Start run = [](ZEL_HID_PlateDevice& plate, sim::PlateFirmware&) {
        plate.Acquisition_start(-1, -1, true, true, 0, 0);
    };
    const struct {
        const char* event;
        Start start;
    } cases[] = {
        {"SampleIn", run},
        {"ForcesIn", run},
        {"TestDone", [](ZEL_HID_PlateDevice& plate, sim::PlateFirmware&) { plate.Acquisition_start(5); }},
        {"ZeroDone", [](ZEL_HID_PlateDevice& plate, sim::PlateFirmware&) { plate.Acquire_Zero(5); }},
        {"BufferOverRun",
         [](ZEL_HID_PlateDevice& plate, sim::PlateFirmware& firmware) {
             // Frame 5 out of sequence raises BufferOverRun.
             firmware.faults().outOfSequenceFrames = {5};
             plate.Acquisition_start();
         }},
        {"ReadTimeout",
         [](ZEL_HID_PlateDevice& plate, sim::PlateFirmware& firmware) {
             plate.Acquisition_start();
             // The plate is silenced only after the start, so replies stop mid-run.
             firmware.faults().silent = true;
         }},
        // The keep-alive's next request cannot be written.
        {"WriteTimeout",
         [](ZEL_HID_PlateDevice&, sim::PlateFirmware& firmware) { firmware.faults().allWritesNeverComplete = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const std::string path = plug();
        std::shared_ptr<ZEL_HID_PlateDevice> plate = openOn(path);
        // The weak_ptr shows when the object is destroyed without keeping it alive.
        const std::weak_ptr<ZEL_HID_PlateDevice> watch = plate;
        ReleaseOn host(c.event, plate);
        plate->advise(&host);
        c.start(*plate, firmware(path));
        EXPECT_TRUE(loop.runUntil([&] { return watch.expired(); }, clock.now() + services::millis(10'000)));
        // Releases the plate where the event never came; after a release this does nothing.
        plate.reset();
    }
}

}  // namespace
}  // namespace ravurevare::testing
