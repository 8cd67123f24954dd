// Several plates acquiring on one thread: every plate is read while any acquires, no frame is
// lost to another plate's run or to a command's reply wait, and each plate's events keep their
// order.

#include <gtest/gtest.h>

#include <map>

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
    EXPECT_EQ(count(0, "TestDone"), 0);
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

TEST_F(AcquisitionLoopTest, SingleFrameThatNeverComesEndsWithReadTimeout) {
    auto plates = openPlates(1);
    firmware(bus.present()[0]->options.path).faults().silent = true;
    plates[0]->Acquire_Single();
    loop.runFor(services::millis(3'000));
    EXPECT_EQ(count(0, "ReadTimeout"), 1);
    EXPECT_EQ(count(0, "SampleIn"), 0);
}

}  // namespace
}  // namespace ravurevare::testing
