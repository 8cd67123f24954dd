// Several plates acquiring on one thread: every plate is read while any acquires, no frame is
// lost to another plate's run or to a command's reply wait, and each plate's events keep their
// order.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "plate_fixture.h"

namespace ravurevare::testing {
namespace {

// Events of one plate among several, tagged with the plate's number.
struct Timeline {
    struct Entry {
        int plate;
        std::string event;
        std::int32_t value;
    };
    std::vector<Entry> entries;
};

class TaggedSink : public PlateDeviceEvents {
public:
    TaggedSink(Timeline& timeline, int plate) : timeline_(timeline), plate_(plate) {}
    void SampleIn(std::int32_t sample, Channels3, Volts3) override { add("SampleIn", sample); }
    void TestDone(std::int32_t samples, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        add("TestDone", samples);
    }
    void BufferOverRun(std::int32_t samples) override { add("BufferOverRun", samples); }
    void ReadTimeout() override { add("ReadTimeout", 0); }
    void WriteTimeout() override { add("WriteTimeout", 0); }

private:
    void add(const char* event, std::int32_t value) { timeline_.entries.push_back({plate_, event, value}); }
    Timeline& timeline_;
    int plate_;
};

// Host code run inside a plate's handlers.
class HookSink : public PlateDeviceEvents {
public:
    std::function<void(std::int32_t)> onSampleIn = [](std::int32_t) {};
    std::function<void()> onTestDone = [] {};
    std::function<void()> onZeroDone = [] {};
    std::function<void()> onWriteTimeout = [] {};
    void SampleIn(std::int32_t sample, Channels3, Volts3) override { onSampleIn(sample); }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { onTestDone(); }
    void ZeroDone(std::int32_t, Statistics3, Statistics3, Statistics3) override { onZeroDone(); }
    void WriteTimeout() override { onWriteTimeout(); }
};

class AcquisitionLoopTest : public PlateFixture {
protected:
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> openPlates(int count) {
        std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
        for (int i = 0; i < count; ++i) {
            sim::PlateConfig config;
            config.serialNumber = u"P" + text::fromUtf8(std::to_string(i));
            plates.push_back(openPlate(config));
            sinks.push_back(std::make_unique<TaggedSink>(timeline, i));
            plates.back()->advise(sinks.back().get());
        }
        return plates;
    }

    int count(int plate, const std::string& event) const {
        int n = 0;
        for (const auto& e : timeline.entries) n += e.plate == plate && e.event == event;
        return n;
    }

    bool allDone(int plates) const {
        for (int p = 0; p < plates; ++p)
            if (count(p, "TestDone") == 0) return false;
        return true;
    }

    bool samplesInOrder(int plate, std::int32_t samples) const {
        std::int32_t next = 0;
        for (const auto& e : timeline.entries)
            if (e.plate == plate && e.event == "SampleIn" && e.value != next++) return false;
        return next == samples;
    }

    // Asks `plate` for one sample and lets messages run until it is in, as a host's modal wait
    // does; the virtual milliseconds it took, or nothing when the wait gave up after 2 s.
    std::optional<std::int64_t> waitForOneSample(ZEL_HID_PlateDevice& plate, int number) {
        const auto asked = clock.now();
        plate.Acquire_Single();
        if (!loop.runUntil([&] { return count(number, "TestDone") > 0; }, asked + services::millis(2'000)))
            return std::nullopt;
        return (clock.now() - asked) / 1000;
    }

    Timeline timeline;
    std::vector<std::unique_ptr<TaggedSink>> sinks;
};

TEST_F(AcquisitionLoopTest, FourPlatesStartedTogetherEachDeliverEveryFrame) {
    constexpr int kPlates = 4;
    constexpr std::int32_t kSamples = 10'000;  // ten seconds at the highest rate
    auto plates = openPlates(kPlates);
    for (auto& plate : plates) plate->put_AD_Frequency(1000.0f);

    // The plates sit on one bus and count the same USB frames: a host reads the frame number
    // once and starts them all on one frame.
    const std::int32_t start = (plates[0]->CMD_GetUSBFrame() + 200) % 2048;
    for (auto& plate : plates) plate->Acquisition_start(kSamples, start, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(kPlates); }, clock.now() + services::millis(30'000)));

    for (int p = 0; p < kPlates; ++p) {
        SCOPED_TRACE("plate " + std::to_string(p));
        EXPECT_EQ(count(p, "BufferOverRun"), 0);
        EXPECT_EQ(count(p, "ReadTimeout"), 0);
        EXPECT_EQ(count(p, "SampleIn"), kSamples);
        EXPECT_EQ(count(p, "TestDone"), 1);
        EXPECT_FALSE(plates[static_cast<std::size_t>(p)]->get_AcquisitionON());
    }
    // Each plate's samples come in order, and the plates take turns: the last plate's first
    // sample comes long before the first plate's run ends.
    std::map<int, std::int32_t> next;
    std::size_t firstOfLast = 0;
    std::size_t doneOfFirst = 0;
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
        const auto& e = timeline.entries[i];
        if (e.event == "SampleIn") {
            EXPECT_EQ(e.value, next[e.plate]++) << "plate " << e.plate;
            if (e.plate == kPlates - 1 && e.value == 0) firstOfLast = i;
        }
        if (e.event == "TestDone" && e.plate == 0) doneOfFirst = i;
    }
    EXPECT_LT(firstOfLast, doneOfFirst / 100);
}

TEST_F(AcquisitionLoopTest, StatusReadsDuringARunLoseNoFrame) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    plate.put_AD_Frequency(1000.0f);

    // A host timer reads the temperature (a fresh status exchange each time) during the run.
    int statusReads = 0;
    auto hostTimer = loop.createTimer([&] {
        plate.get_Status_Temp_Act();
        ++statusReads;
    });
    hostTimer->setInterval(50);
    hostTimer->setEnabled(true);

    plate.Acquisition_start(3000, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(10'000)));
    hostTimer->setEnabled(false);

    EXPECT_GT(statusReads, 20);
    EXPECT_EQ(count(0, "BufferOverRun"), 0);
    EXPECT_EQ(count(0, "SampleIn"), 3000);
    EXPECT_EQ(count(0, "TestDone"), 1);
}

TEST_F(AcquisitionLoopTest, SingleFramesOfTwoPlatesBothArrive) {
    auto plates = openPlates(2);
    for (auto& plate : plates) plate->put_AD_Frequency(2.5f);  // a frame takes 400 ms
    clearTraffic();
    const auto start = clock.now();
    plates[0]->Acquire_Single();
    plates[1]->Acquire_Single();
    ASSERT_TRUE(loop.runUntil([&] { return allDone(2); }, clock.now() + services::millis(5'000)));
    // Both requests are answered within one conversion period and a tick.
    EXPECT_LT(clock.now() - start, services::millis(600));
    EXPECT_EQ(count(0, "SampleIn"), 1);
    EXPECT_EQ(count(1, "SampleIn"), 1);
}

TEST_F(AcquisitionLoopTest, PlateThatFallsSilentIsStoppedAfterThreeSecondsAndAHalf) {
    auto plates = openPlates(2);
    const std::string silentPath = bus.present()[0]->options.path;
    auto hang = loop.createTimer([&] { firmware(silentPath).faults().silent = true; });
    hang->setInterval(1'000);
    hang->setEnabled(true);
    plates[0]->Acquisition_start();
    plates[1]->Acquisition_start(1000);  // ten seconds at the plates' 100 Hz

    ASSERT_TRUE(loop.runUntil([&] { return !plates[0]->get_AcquisitionON() && !plates[1]->get_AcquisitionON(); },
                              clock.now() + services::millis(20'000)));
    hang->setEnabled(false);
    EXPECT_EQ(count(0, "ReadTimeout"), 1);
    // The samples stored before the silence reach the host as a completed run.
    EXPECT_EQ(count(0, "TestDone"), 1);
    // The other plate's run is not disturbed by its neighbour's silence.
    EXPECT_EQ(count(1, "ReadTimeout"), 0);
    EXPECT_EQ(count(1, "BufferOverRun"), 0);
    EXPECT_EQ(count(1, "TestDone"), 1);

    // The silent plate got its stop command 3.1 s after its last frame.
    sim::Micros lastFrame = 0;
    sim::Micros stop = 0;
    for (const auto& t : traffic) {
        if (t.path != silentPath) continue;
        if (t.direction == sim::Direction::FromPlate && t.bytes[1] == 9) lastFrame = t.when;
        if (t.direction == sim::Direction::ToPlate && t.bytes[1] == 24 && t.bytes[2] == 0) stop = t.when;
    }
    EXPECT_GE(stop - lastFrame, services::millis(3'100));
    EXPECT_LT(stop - lastFrame, services::millis(3'100 + 20));
}

// A plate that the stop of a silent run cannot reach: the run stays on, and the stop is tried
// again after each silence, but every silence gives the host its thread back.
TEST_F(AcquisitionLoopTest, SilentRunThatNoStopReachesGivesTheThreadBackAfterEachSilence) {
    struct Case {
        const char* name;
        std::function<void(ZEL_HID_PlateDevice&, const std::string& path)> cutOff;
        std::function<void(ZEL_HID_PlateDevice&, const std::string& path)> mend;
    };
    const Case cases[] = {
        {"plate that answers nothing and takes no stop",
         [&](ZEL_HID_PlateDevice&, const std::string& path) {
             firmware(path).faults().silent = true;
             firmware(path).faults().writesNeverComplete.insert(24);
         },
         [&](ZEL_HID_PlateDevice&, const std::string& path) { firmware(path).faults().writesNeverComplete.clear(); }},
        {"device gone before its removal is told",
         [&](ZEL_HID_PlateDevice&, const std::string& path) { bus.unplug(path); },
         [](ZEL_HID_PlateDevice& plate, const std::string&) { PlateDeviceTestAccess::DeviceRemoved(plate); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.entries.clear();
        sinks.clear();
        auto plates = openPlates(1);
        ZEL_HID_PlateDevice& plate = *plates[0];
        const std::string path = text::narrow(plate.get_DevicePathName());
        // A second into the run, while its tick holds the thread, the plate is cut off.
        std::unique_ptr<services::Timer> cut;
        cut = loop.createTimer([&] {
            cut->setEnabled(false);
            c.cutOff(plate, path);
        });
        cut->setInterval(1'000);
        cut->setEnabled(true);
        // Guard: should the thread never come back, the plate is mended after a minute, which
        // ends the wait.
        bool guardFired = false;
        std::unique_ptr<services::Timer> guard;
        guard = loop.createTimer([&] {
            guard->setEnabled(false);
            guardFired = true;
            c.mend(plate, path);
        });
        guard->setInterval(60'000);
        guard->setEnabled(true);
        const auto started = clock.now();
        plate.Acquisition_start();
        loop.runFor(services::millis(12'000));
        guard->setEnabled(false);

        EXPECT_FALSE(guardFired);
        EXPECT_LT(clock.now() - started, services::millis(20'000));
        EXPECT_TRUE(plate.get_AcquisitionON());
        EXPECT_EQ(count(0, "TestDone"), 1);
        EXPECT_EQ(count(0, "ReadTimeout"), 1);
        EXPECT_EQ(count(0, "WriteTimeout"), 1);

        // Mended, the plate is stopped by the next silence's stop, or by its removal.
        c.mend(plate, path);
        loop.runFor(services::millis(5'000));
        EXPECT_FALSE(plate.get_AcquisitionON());
        EXPECT_EQ(count(0, "TestDone"), 1);
    }
}

// The removal of a plate whose run has not had its first tick yet: the stop and status
// requests of the removal fail, and a WriteTimeout handler that lets messages run meanwhile
// starts the tick on the gone device. That tick ends with its first silence, and the removal
// goes on.
TEST_F(AcquisitionLoopTest, RemovalWhoseWriteTimeoutHandlerLetsTheRunsTickComeEndsPromptly) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    HookSink messageBox;
    messageBox.onWriteTimeout = [&] {
        sys.Sleep(100);
        loop.doEvents();
    };
    plate.advise(&messageBox);
    // Guard: should the tick never end, the plate is closed after a minute, which ends it.
    bool guardFired = false;
    std::unique_ptr<services::Timer> guard;
    guard = loop.createTimer([&] {
        guard->setEnabled(false);
        guardFired = true;
        plate.put_DevicePathName(u"");
    });
    guard->setInterval(60'000);
    guard->setEnabled(true);

    const auto started = clock.now();
    plate.Acquisition_start();
    bus.unplug(text::narrow(plate.get_DevicePathName()));
    PlateDeviceTestAccess::DeviceRemoved(plate);
    guard->setEnabled(false);

    EXPECT_FALSE(guardFired);
    EXPECT_LT(clock.now() - started, services::millis(10'000));
    EXPECT_FALSE(plate.get_DeviceIsOpen());
    EXPECT_FALSE(plate.get_AcquisitionON());
    EXPECT_EQ(log.count("Removal"), 1);
}

// A load that the test puts on the plate at a moment of its choosing.
class LoadFrom : public sim::LoadModel {
public:
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    sim::Forces at(std::int64_t t) const override { return t < from ? sim::Forces{} : sim::Forces{0.0, 0.0, 500.0}; }
};

// Channel 2's counts of every sample delivered.
class CountsSink : public PlateDeviceEvents {
public:
    std::vector<std::int32_t> counts;
    void SampleIn(std::int32_t, Channels3 channels, Volts3) override { counts.push_back(channels[2]); }
};

// A run started on an idle plate hands over only frames that the plate sent after the start:
// what an earlier run left in the input queue, or a reply wait kept, belongs to no run. The
// load goes on as the run starts, so a frame from before shows none.
TEST_F(AcquisitionLoopTest, RunStartedOnAnIdlePlateDeliversOnlyFramesSentAfterItsStart) {
    struct Case {
        const char* name;
        std::uint8_t firmwareMajor;  // below 2 the plate keeps no status record to read first
        std::function<void(ZEL_HID_PlateDevice&)> leaveFrames;
    };
    const Case cases[] = {
        {"frames of an ended run left in the input queue", 1,
         [&](ZEL_HID_PlateDevice& plate) {
             // The run's first handler holds the thread while fifty frames queue up; the run
             // ends with its fifth.
             HookSink stall;
             stall.onSampleIn = [&](std::int32_t sample) {
                 if (sample == 0) sys.Sleep(500);
             };
             plate.advise(&stall);
             plate.Acquisition_start(5, -1, true, false, 0, 0);
             ASSERT_TRUE(loop.runUntil([&] { return count(0, "TestDone") > 0; }, clock.now() + services::millis(5'000)));
             plate.unadvise(&stall);
         }},
        {"a requested frame that the start's status read keeps", 2,
         [&](ZEL_HID_PlateDevice& plate) {
             plate.Acquire_Single();
             sys.Sleep(20);  // the frame is in before the start
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.entries.clear();
        sinks.clear();
        const auto load = std::make_shared<LoadFrom>();
        sim::PlateConfig config;
        config.firmwareMajor = c.firmwareMajor;
        config.load = load;
        auto plate = openPlate(config);
        sinks.push_back(std::make_unique<TaggedSink>(timeline, 0));
        plate->advise(sinks.back().get());
        const std::string path = text::narrow(plate->get_DevicePathName());
        c.leaveFrames(*plate);

        CountsSink samples;
        plate->advise(&samples);
        timeline.entries.clear();
        constexpr std::int32_t kSamples = 20;
        load->from = clock.now();
        // A start frame of the host's: no reply wait comes before the start.
        plate->Acquisition_start(kSamples, (firmware(path).usbFrame(clock.now()) + 200) % 2048, true, false, 0, 0);
        ASSERT_TRUE(loop.runUntil([&] { return count(0, "TestDone") > 0; }, clock.now() + services::millis(5'000)));

        EXPECT_EQ(samples.counts.size(), std::size_t{kSamples});
        EXPECT_EQ(std::count(samples.counts.begin(), samples.counts.end(), 0), 0);
        plate->unadvise(&samples);
    }
}

TEST_F(AcquisitionLoopTest, SingleFrameThatNeverComesEndsWithReadTimeout) {
    auto plates = openPlates(1);
    firmware(bus.present()[0]->options.path).faults().silent = true;
    plates[0]->Acquire_Single();
    loop.runFor(services::millis(3'000));
    EXPECT_EQ(count(0, "ReadTimeout"), 1);
    EXPECT_EQ(count(0, "SampleIn"), 0);
}

TEST_F(AcquisitionLoopTest, TimeInASlowHandlerIsNoSilenceAndTheFramesQueuedMeanwhileFollowInOrder) {
    auto plates = openPlates(2);
    // A message box in one plate's handler holds the thread for 3.5 s.
    HookSink slow;
    slow.onSampleIn = [&](std::int32_t sample) {
        if (sample == 100) sys.Sleep(3'500);
    };
    plates[1]->advise(&slow);
    for (auto& plate : plates) plate->Acquisition_start(1000, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(2); }, clock.now() + services::millis(30'000)));

    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("plate " + std::to_string(p));
        EXPECT_EQ(count(p, "ReadTimeout"), 0);
        EXPECT_EQ(count(p, "BufferOverRun"), 0);
        EXPECT_TRUE(samplesInOrder(p, 1000));
        EXPECT_EQ(count(p, "TestDone"), 1);
    }
}

TEST_F(AcquisitionLoopTest, CompletionHandlerThatWaitsForTheNextRunOfItsPlateGetsIt) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    bool zeroDone = false;
    bool zeroDoneWithinTheHandler = false;
    HookSink host;
    host.onZeroDone = [&] { zeroDone = true; };
    host.onTestDone = [&] {
        plate.Acquire_Zero(10);
        zeroDoneWithinTheHandler = loop.runUntil([&] { return zeroDone; }, clock.now() + services::millis(5'000));
    };
    plate.advise(&host);
    plate.Acquisition_start(10, -1, false, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return zeroDone; }, clock.now() + services::millis(15'000)));
    EXPECT_TRUE(zeroDoneWithinTheHandler);
}

TEST_F(AcquisitionLoopTest, HostTimerThatWaitsForASampleOfAnotherPlateDuringARunGetsItAtOnce) {
    auto plates = openPlates(2);
    std::optional<std::int64_t> tookMs;
    std::unique_ptr<services::Timer> hostTimer;
    hostTimer = loop.createTimer([&] {
        hostTimer->setEnabled(false);
        tookMs = waitForOneSample(*plates[1], 1);
    });
    hostTimer->setInterval(1'000);
    hostTimer->setEnabled(true);
    plates[0]->Acquisition_start(500, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(2); }, clock.now() + services::millis(20'000)));

    ASSERT_TRUE(tookMs.has_value());
    EXPECT_LT(*tookMs, 50);  // one conversion at 100 Hz and a tick
    EXPECT_EQ(count(0, "ReadTimeout"), 0);
    EXPECT_TRUE(samplesInOrder(0, 500));
}

TEST_F(AcquisitionLoopTest, DataHandlerThatWaitsForASampleOfAnotherPlateGetsItWithoutReenteringItsOwn) {
    auto plates = openPlates(2);
    std::optional<std::int64_t> tookMs;
    int depth = 0;
    int deepest = 0;
    HookSink host;
    host.onSampleIn = [&](std::int32_t sample) {
        deepest = std::max(deepest, ++depth);
        if (sample == 100) tookMs = waitForOneSample(*plates[1], 1);
        --depth;
    };
    plates[0]->advise(&host);
    plates[0]->Acquisition_start(500, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(2); }, clock.now() + services::millis(20'000)));

    ASSERT_TRUE(tookMs.has_value());
    EXPECT_LT(*tookMs, 50);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(count(0, "ReadTimeout"), 0);
    EXPECT_EQ(count(0, "BufferOverRun"), 0);
    EXPECT_TRUE(samplesInOrder(0, 500));
}

// Open-ended runs started by a host timer while a loop runs (a lab's program restarting plates,
// or plates plugged in again and restarted): the running loop takes each one in, so the loops
// stay one deep however often it happens. Each start used to nest a loop of its own that lasted
// as long as its run, and a day of such restarts overflowed the stack.
TEST_F(AcquisitionLoopTest, OpenEndedRunsStartedFromAHostTimerWhileALoopRunsNestNoLoops) {
    constexpr int kPlates = 2;
    constexpr int kRestarts = 40;
    auto plates = openPlates(kPlates);
    int ticks = 0;
    int deepest = 0;
    std::size_t lastRestartsBegin = 0;  // in the timeline: the last restart of each plate
    // One plate at a time stops, then starts again at the next tick, so one always runs. The
    // timer stops every run after the last restart, which also ends the loops whatever they did.
    std::unique_ptr<services::Timer> hostTimer;
    hostTimer = loop.createTimer([&] {
        deepest = std::max(deepest, acquisitions.depth());
        if (ticks == 2 * kRestarts) {
            hostTimer->setEnabled(false);
            for (auto& plate : plates) plate->Acquisition_stop();
            return;
        }
        if (ticks == 2 * (kRestarts - kPlates)) lastRestartsBegin = timeline.entries.size();
        ZEL_HID_PlateDevice& plate = *plates[static_cast<std::size_t>(ticks / 2 % kPlates)];
        if (ticks++ % 2 == 0)
            plate.Acquisition_stop();
        else
            plate.Acquisition_start(-1, -1, true, false, 0, 0);
    });
    hostTimer->setInterval(100);
    hostTimer->setEnabled(true);
    for (auto& plate : plates) plate->Acquisition_start(-1, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return !hostTimer->enabled(); }, clock.now() + services::millis(20'000)));

    EXPECT_EQ(deepest, 1);
    for (int p = 0; p < kPlates; ++p) {
        SCOPED_TRACE("plate " + std::to_string(p));
        EXPECT_EQ(count(p, "ReadTimeout"), 0);
        EXPECT_EQ(count(p, "BufferOverRun"), 0);
        // Each plate's last run delivers too.
        int lastRunsSamples = 0;
        for (std::size_t i = lastRestartsBegin; i < timeline.entries.size(); ++i)
            lastRunsSamples += timeline.entries[i].plate == p && timeline.entries[i].event == "SampleIn";
        EXPECT_GT(lastRunsSamples, 10);
    }
}

TEST_F(AcquisitionLoopTest, SingleSampleSurvivesAStatusReadBetweenItsRequestAndItsTick) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    plate.Acquire_Single();
    sys.Sleep(20);  // the frame is in before the status reply
    plate.get_AnalogPowerON();
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(3'000)));
    EXPECT_EQ(count(0, "SampleIn"), 1);
    EXPECT_EQ(count(0, "ReadTimeout"), 0);
}

TEST_F(AcquisitionLoopTest, KeepAliveOfAPlateWhoseStatusIsReadEvery33MsNeverTimesOut) {
    auto plates = openPlates(1);
    // The frame comes 1 ms after its request, the tick 10 ms after it: room for a status read.
    plates[0]->put_AD_Frequency(1000.0f);
    auto hostTimer = loop.createTimer([&] { plates[0]->get_AnalogPowerON(); });
    hostTimer->setInterval(33);
    hostTimer->setEnabled(true);
    clearTraffic();
    loop.runFor(services::millis(60'000));
    hostTimer->setEnabled(false);

    EXPECT_EQ(count(0, "ReadTimeout"), 0);
    const auto codes = commandsSent();
    EXPECT_GE(std::count(codes.begin(), codes.end(), 23), 55);
}

TEST_F(AcquisitionLoopTest, SkipCountLeftByAStoppedRunNeverSwallowsASingleSample) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    plate.Acquisition_start();
    plate.Capture_Converter_Stop();  // before any frame: the countdown of one is left
    plate.Acquire_Single();
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(3'000)));
    EXPECT_EQ(count(0, "SampleIn"), 1);

    // The keep-alive goes on asking.
    clearTraffic();
    loop.runFor(services::millis(3'000));
    const auto codes = commandsSent();
    EXPECT_GE(std::count(codes.begin(), codes.end(), 23), 2);
    EXPECT_EQ(count(0, "ReadTimeout"), 0);
}

TEST_F(AcquisitionLoopTest, StatusReadWhoseReplyIsLostDuringARunEndsOneSecondAfterItsRequest) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    sim::PlateFirmware& plateFirmware = firmware(bus.present()[0]->options.path);
    plate.put_AD_Frequency(1000.0f);
    // Guard: should the wait never end, the plate falls silent after a minute, which ends it.
    // Taken by value: the plates, declared first, still write as they close after this test's
    // locals are gone.
    const auto guard = clock.now() + services::millis(60'000);
    bus.setObserver([&plateFirmware, guard](sim::Micros when, sim::Direction, const std::string&, const std::uint8_t*,
                                             std::size_t) {
        if (when > guard) plateFirmware.faults().silent = true;
    });

    std::optional<std::int64_t> tookMs;
    std::unique_ptr<services::Timer> hostTimer;
    hostTimer = loop.createTimer([&] {
        hostTimer->setEnabled(false);
        plateFirmware.faults().repliesNeverCome = {27};
        const auto asked = clock.now();
        plate.get_AnalogPowerON();
        tookMs = (clock.now() - asked) / 1000;
        plateFirmware.faults().repliesNeverCome.clear();
    });
    hostTimer->setInterval(500);
    hostTimer->setEnabled(true);
    plate.Acquisition_start(3000, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(120'000)));

    ASSERT_TRUE(tookMs.has_value());
    EXPECT_GE(*tookMs, 1000);
    EXPECT_LT(*tookMs, 1010);
    EXPECT_EQ(count(0, "ReadTimeout"), 1);
    EXPECT_EQ(count(0, "BufferOverRun"), 0);
    EXPECT_TRUE(samplesInOrder(0, 3000));
}

TEST_F(AcquisitionLoopTest, PolledPlateStreamsItsRunAndAnswersCommandsAndSingleRequestsWhenPolled) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    plate.put_DeviceIsPolled(true);
    int statusReads = 0;
    auto hostTimer = loop.createTimer([&] {
        plate.get_AnalogPowerON();
        ++statusReads;
    });
    hostTimer->setInterval(100);
    hostTimer->setEnabled(true);
    plate.Acquisition_start(200, -1, true, false, 0, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(10'000)));
    hostTimer->setEnabled(false);
    EXPECT_TRUE(samplesInOrder(0, 200));
    EXPECT_GT(statusReads, 10);

    plate.Acquire_Single();
    ASSERT_TRUE(loop.runUntil([&] { return count(0, "TestDone") == 2; }, clock.now() + services::millis(3'000)));
    EXPECT_EQ(count(0, "ReadTimeout"), 0);
}

// A handler that holds the thread past the report interval: the frames queued meanwhile are
// taken in the same pass, and the first of them is reported, by the clock as it reads after the
// hold, not as it read when the pass began.
TEST_F(AcquisitionLoopTest, ReportIntervalThatRanOutWhileAHandlerHeldTheThreadIsDueAtTheNextFrame) {
    auto plates = openPlates(1);
    ZEL_HID_PlateDevice& plate = *plates[0];
    plate.put_AD_Frequency(1000.0f);
    std::vector<std::int32_t> reported;
    HookSink hold;
    hold.onSampleIn = [&](std::int32_t sample) {
        reported.push_back(sample);
        if (reported.size() == 2) clock.sleepUntil(clock.now() + services::millis(250));
    };
    plate.advise(&hold);
    plate.Acquisition_start(1000, -1, true, false, 200, 0);
    ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(10'000)));
    ASSERT_GE(reported.size(), 3u);
    EXPECT_GE(reported[1], 190);
    EXPECT_EQ(reported[2], reported[1] + 1);
    EXPECT_GE(plate.latencyFigures().mostPerPass, 200u);
}

// The loop's latency figures on the virtual clock, where a report is processed the moment it
// arrives unless the host holds the thread: then every frame that came meanwhile is taken in
// the same pass, and the first of them waited as long as the host held on.
TEST_F(AcquisitionLoopTest, FramesQueuedWhileAHandlerHoldsTheThreadAreTakenInOnePass) {
    struct Case {
        const char* name;
        std::int64_t holdMicros;  // at sample 100
        std::uint32_t mostPerPass;
    };
    // 1000 Hz is a frame every 998.4 us: a 5 ms hold lets 5 frames queue up behind the one being
    // handled, a 20 ms hold 20.
    for (const Case c : {Case{"no hold", 0, 1}, Case{"5 ms", 5'000, 6}, Case{"20 ms", 20'000, 21}}) {
        SCOPED_TRACE(c.name);
        timeline.entries.clear();
        sinks.clear();
        auto plates = openPlates(1);
        ZEL_HID_PlateDevice& plate = *plates[0];
        plate.put_AD_Frequency(1000.0f);
        HookSink hold;
        hold.onSampleIn = [&](std::int32_t sample) {
            if (sample == 100) clock.sleepUntil(clock.now() + c.holdMicros);
        };
        plate.advise(&hold);
        constexpr std::int32_t kSamples = 300;
        plate.Acquisition_start(kSamples, -1, true, false, 0, 0);
        ASSERT_TRUE(loop.runUntil([&] { return allDone(1); }, clock.now() + services::millis(10'000)));

        const LatencyFigures f = plate.latencyFigures();
        EXPECT_EQ(count(0, "BufferOverRun"), 0);
        // The skipped first frame and any frame between the last sample and the stop count too.
        EXPECT_GE(f.reports, static_cast<std::uint64_t>(kSamples));
        EXPECT_LE(f.reports, static_cast<std::uint64_t>(kSamples) + 2);
        EXPECT_EQ(f.mostPerPass, c.mostPerPass);
        EXPECT_EQ(f.passes, f.reports - (c.mostPerPass - 1));
        EXPECT_EQ(f.p50Micros, 0);
        // Of 300 reports the three longest waits lie above the 99th percentile: only the
        // frames queued behind a hold of 4 ms or more reach it.
        EXPECT_EQ(f.p99Micros > 0, c.holdMicros > 0);
        EXPECT_LE(f.maxMicros, c.holdMicros);
        EXPECT_GT(f.maxMicros, c.holdMicros - 1'000);
        plate.unadvise(&hold);
    }
}

}  // namespace
}  // namespace ravurevare::testing
