// Acquisition control on a simulated plate: the commands each entry point sends (seen in the
// bus traffic), the start frame, the polling timer it arms, and how runs, captures and
// recordings end. Data frames are handed to the frame processing directly, one at a time.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "plate_fixture.h"

namespace ravurevare::testing {
namespace {

// Command codes as carried in byte 1 of an output report. kUSBFrameReply is the byte-1 code of the
// plate's input report that usbFrameReplied reads a frame number from.
constexpr int kAcquireSingle = 23;
constexpr int kAcquisition = 24;
constexpr int kGetUSBFrame = 6;
constexpr std::uint8_t kUSBFrameReply = 2;

// A whole output report: the given leading bytes, zeros to the end.
std::vector<std::uint8_t> report(std::initializer_list<std::uint8_t> head) {
    // Every report built here has 17 bytes with byte 0 left at zero. head must hold at most 17
    // bytes for the copy to fit.
    std::vector<std::uint8_t> bytes(17, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// The start command sets byte 2 to 1, followed by the start frame low byte first, so frame 300
// gives 0x2C, 0x01. The stop report seen in later tests has the same code with byte 2 at 0.
std::vector<std::uint8_t> startReport(int startFrame) {
    return report({0, kAcquisition, 1, static_cast<std::uint8_t>(startFrame & 0xFF),
                   static_cast<std::uint8_t>((startFrame >> 8) & 0xFF)});
}

class AcquisitionControlTest : public PlateFixture {
protected:
    // Opens a newly plugged simulated plate; the traffic and events of its initialisation are
    // forgotten.
    void open(sim::PlateConfig config = {}) {
        path = plug(std::move(config));
        plate = makePlate();
        plate->put_DevicePathName(text::widen(path));
        // The traffic and log are cleared after the open, so assertions see only what the entry
        // points under test send and raise.
        clearTraffic();
        log.clear();
    }
    // Data frames of zero counts, numbered 0 (exempt from the sequence check).
    void feedFrames(int count) {
        // Byte 1 is the data-frame code and byte 2 the channel count. The channel bytes and the
        // sequence byte stay 0, so no frame is clipped or out of order.
        std::array<std::uint8_t, 17> frame{};
        frame[1] = 9;
        frame[2] = 3;
        // Frames go straight to the frame processing, bypassing the bus and the polling timer, so
        // no read traffic appears.
        for (int i = 0; i < count; ++i) PlateDeviceTestAccess::ProcessFrame(*plate, frame);
    }
    const services::Timer& pollingTimer() const { return PlateDeviceTestAccess::pollingTimer(*plate); }

    // Later matches overwrite earlier ones, so the result is the last report sent with that code,
    // or nullopt if none was.
    std::optional<std::vector<std::uint8_t>> lastSent(int code) const {
        std::optional<std::vector<std::uint8_t>> found;
        for (const auto& r : reportsSent())
            if (r.size() > 1 && r[1] == code) found = r;
        return found;
    }
    bool sent(int code) const { return lastSent(code).has_value(); }
    // The USB frame number the plate answered with.
    std::optional<int> usbFrameReplied() const {
        for (const auto& t : traffic)
            if (t.direction == sim::Direction::FromPlate && t.bytes.size() > 3 && t.bytes[1] == kUSBFrameReply)
                return t.bytes[2] | (t.bytes[3] << 8);
        return std::nullopt;
    }
    // Lets the virtual clock run until the plate's USB frame counter shows `frame`.
    void waitForUsbFrame(int frame) {
        // Frames advance one per millisecond, so the wait is the forward distance modulo 2048.
        // With now at 2000 and a target of 100, (100 - 2000 + 2048) % 2048 = 148 ms. The added
        // 2048 keeps the dividend non-negative.
        const int now = firmware(path).usbFrame(clock.now());
        clock.sleepUntil(clock.now() + services::millis((frame - now + 2048) % 2048));
    }

    std::string path;
    std::unique_ptr<ZEL_HID_PlateDevice> plate;
};

TEST_F(AcquisitionControlTest, ChosenStartFrameLies200FramesAheadOfThePlatesWrappingAt2048) {
    struct Case {
        int plateFrame;
        bool wraps;
    };
    // Plate frame 100 gives start frame 300. Plate frame 1900 gives 2100, which wraps to 52.
    for (const Case c : {Case{100, false}, Case{1900, true}}) {
        SCOPED_TRACE(c.plateFrame);
        open();
        waitForUsbFrame(c.plateFrame);
        plate->Acquisition_start();

        const std::optional<int> frame = usbFrameReplied();
        ASSERT_TRUE(frame);
        // The check uses the frame the plate actually answered, which can differ from the one
        // waited for, so the expected report below is built from that answer.
        ASSERT_EQ(*frame + 200 >= 2048, c.wraps) << "plate frame " << *frame;
        EXPECT_EQ(lastSent(kAcquisition), startReport(*frame + 200 - (c.wraps ? 2048 : 0)));
        EXPECT_TRUE(plate->get_AcquisitionON());
    }
}

TEST_F(AcquisitionControlTest, GivenStartFrameIsSentAsIsOrLess2048OnceWhen2048OrMore) {
    struct Case {
        std::int32_t given;
        std::uint8_t low;
        std::uint8_t high;
    };
    // Values of 2048 or more lose 2048 once, and only the low 16 bits are sent. 2100 gives 52
    // (0x34), 5000 gives 2952 (0x0B88), and 70000 gives 67952, whose low 16 bits are 0x0970.
    const Case cases[] = {{0, 0x00, 0x00},    {100, 0x64, 0x00},  {2047, 0xFF, 0x07},  {2048, 0x00, 0x00},
                          {2100, 0x34, 0x00}, {5000, 0x88, 0x0B}, {70000, 0x70, 0x09}};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        clearTraffic();
        plate->Acquisition_start(-1, c.given);
        EXPECT_FALSE(sent(kGetUSBFrame));
        EXPECT_EQ(lastSent(kAcquisition), report({0, kAcquisition, 1, c.low, c.high}));
        // Stopping each time makes the next call a fresh start that sends its command, since a
        // start during a run sends nothing.
        plate->Capture_Converter_Stop();
        ASSERT_FALSE(plate->get_AcquisitionON());
    }
}

TEST_F(AcquisitionControlTest, StartFrameIs200WhenThePlatesFrameCannotBeRead) {
    open();
    // The frame request is never answered, so after one ReadTimeout the start frame falls back to
    // 200, as if the plate were at frame 0.
    firmware(path).faults().repliesNeverCome.insert(kGetUSBFrame);
    plate->Acquisition_start();
    EXPECT_EQ(lastSent(kAcquisition), startReport(200));
    EXPECT_EQ(log.events, std::vector<std::string>{"ReadTimeout"});
    EXPECT_TRUE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, PollingTimerIsArmedAtHalfTheSamplePeriodRoundedToWholeMilliseconds) {
    struct Case {
        const char* rate;
        std::array<std::uint8_t, 4> adParams;  // excitation, turbo, decimation low, high
        std::int32_t intervalMs;
    };
    // The timer runs at half the period, rounded to the nearest millisecond. 1001.6 Hz gives just
    // under 0.5 ms, so 0. 100 Hz gives 5 and 50 Hz gives 10. 2.50016 Hz gives about 199.99 ms, so
    // 200.
    const Case cases[] = {
        {"1001.6 Hz", {255, 16, 0x37, 0x01}, 0},
        {"100 Hz", {255, 16, 0x34, 0x0C}, 5},
        {"50 Hz", {255, 16, 0x69, 0x18}, 10},
        {"2.50016 Hz", {255, 1, 0x83, 0x1E}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        sim::PlateConfig config;
        config.adParams = c.adParams;
        open(config);
        ASSERT_FALSE(pollingTimer().enabled());
        plate->Acquisition_start();
        EXPECT_TRUE(pollingTimer().enabled());
        EXPECT_EQ(pollingTimer().interval(), c.intervalMs);
    }
}

TEST_F(AcquisitionControlTest, FailedStartWriteLeavesThePlateIdleAndTheTimerAlone) {
    open();
    firmware(path).faults().writesNeverComplete.insert(kAcquisition);
    plate->Acquisition_start();
    EXPECT_EQ(log.events, std::vector<std::string>{"WriteTimeout"});
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_FALSE(pollingTimer().enabled());
}

TEST_F(AcquisitionControlTest, FailedStopWriteKeepsTheAcquisitionOnUntilAStopGetsThrough) {
    open();
    plate->Capture_Converter_Start();
    firmware(path).faults().writesNeverComplete.insert(kAcquisition);
    // Only the stop write fails. The object keeps the acquisition on and the timer running, so a
    // later stop can still get through.
    plate->Capture_Converter_Stop();
    EXPECT_EQ(log.events, std::vector<std::string>{"WriteTimeout"});
    EXPECT_TRUE(plate->get_AcquisitionON());
    EXPECT_TRUE(pollingTimer().enabled());

    firmware(path).faults().writesNeverComplete.clear();
    clearTraffic();
    plate->Capture_Converter_Stop();
    EXPECT_EQ(reportsSent(), std::vector<std::vector<std::uint8_t>>{report({0, kAcquisition, 0})});
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_FALSE(pollingTimer().enabled());
}

TEST_F(AcquisitionControlTest, EntryPointsDuringARunChangeTheModeWithoutASecondStart) {
    open();
    plate->Acquisition_start();
    clearTraffic();
    // Each call made during the run changes the mode without sending anything. The last call, a
    // zeroing run of two samples, is the one that completes.
    plate->Acquisition_start(5, 100);
    plate->Acquire_Single();
    plate->Capture_Converter_Start(7);
    plate->Acquire_Zero(2, false, 0, 0);
    EXPECT_TRUE(commandsSent().empty());

    feedFrames(2);
    EXPECT_EQ(log.events, std::vector<std::string>{"ZeroDone 2"});
    EXPECT_EQ(commandsSent(), std::vector<int>{kAcquisition});
}

TEST_F(AcquisitionControlTest, AcquireSingleRequestsOneFrameAndCompletesWithoutAStop) {
    open();
    // The single-frame command is sent without a start, so AcquisitionON stays false, yet the
    // polling timer is armed (5 ms for the default configuration).
    plate->Acquire_Single(true, false);
    EXPECT_EQ(lastSent(kAcquireSingle), report({0, kAcquireSingle}));
    EXPECT_FALSE(sent(kAcquisition));
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_TRUE(pollingTimer().enabled());
    EXPECT_EQ(pollingTimer().interval(), 5);

    clearTraffic();
    feedFrames(1);
    // The one frame is reported and completes the request. No stop follows because no acquisition
    // was started.
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "TestDone 1"}));
    EXPECT_TRUE(commandsSent().empty());
}

TEST_F(AcquisitionControlTest, AcquireSingleLeavesTheFrameToAnAcquisitionTheStatusRefreshReveals) {
    open();
    // The plate starts acquiring without the object knowing, as after a start by another program.
    firmware(path).receive(sim::Report{0, kAcquisition, 1, 0, 0}, clock.now());
    plate->Acquire_Single();
    EXPECT_TRUE(sent(kAcquireSingle));
    EXPECT_TRUE(plate->get_AcquisitionON());
    EXPECT_FALSE(pollingTimer().enabled());
}

TEST_F(AcquisitionControlTest, AcquisitionStartDefaultsSkipOneFrameReportEvery200MsAndSetNoLimit) {
    open();
    plate->Acquisition_start();
    // The default skip discards the first frame, so two frames yield only sample 0.
    feedFrames(2);
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "ForcesIn 0"}));
    // A frame arriving 199 ms after the last report is stored as sample 1 but not reported. At 200
    // ms, sample 2 is reported.
    clock.sleepUntil(clock.now() + services::millis(199));
    feedFrames(1);
    clock.sleepUntil(clock.now() + services::millis(1));
    feedFrames(1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "ForcesIn 0", "SampleIn 2", "ForcesIn 2"}));
    EXPECT_TRUE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, FixedRunStopsTheConverterWhenComplete) {
    open();
    // The arguments ask for two samples, no SampleIn or ForcesIn events, no reporting interval and
    // no skipped frame.
    plate->Acquisition_start(2, -1, false, false, 0, 0);
    clearTraffic();
    feedFrames(2);
    EXPECT_EQ(log.events, std::vector<std::string>{"TestDone 2"});
    EXPECT_EQ(reportsSent(), std::vector<std::vector<std::uint8_t>>{report({0, kAcquisition, 0})});
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_FALSE(pollingTimer().enabled());
}

TEST_F(AcquisitionControlTest, ZeroingRunSkipsOneFrameStoresItsSamplesAndNeverReportsForces) {
    open();
    // The capture reports samples and forces, then the zeroing run of 100 samples discards its
    // first frame by default. That is why the 101st frame completes it.
    plate->Capture_Converter_Start(-1, true, true, 0, 0);
    plate->Acquire_Zero(100, true, 0);
    feedFrames(100);
    EXPECT_EQ(log.count("ZeroDone 100"), 0);
    feedFrames(1);
    EXPECT_EQ(log.events.back(), "ZeroDone 100");
    // Samples are numbered within the zeroing run, and no forces are reported although the capture
    // asked for them.
    EXPECT_EQ(log.count("SampleIn 0"), 1);
    EXPECT_EQ(log.count("SampleIn 99"), 1);
    EXPECT_EQ(log.count("ForcesIn 0"), 0);
    EXPECT_FALSE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, CaptureRunsOnWhileRecordingsStartAndComplete) {
    open();
    plate->Capture_Converter_Start(-1, true, false, 0, 0);
    clearTraffic();
    feedFrames(2);
    plate->Acquisition_stop();  // nothing is being recorded: nothing changes
    feedFrames(1);
    // A recording started during a capture skips nothing and numbers its samples from 0. Capture
    // frames outside a recording each report as sample 0.
    plate->Capture_Recording_Start(2);
    feedFrames(2);
    plate->Capture_Recording_Start(1);
    feedFrames(1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "SampleIn 0", "SampleIn 0", "SampleIn 0",
                                                     "SampleIn 1", "TestDone 2", "SampleIn 0", "TestDone 1"}));
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_TRUE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, SampleCountNoRunBufferCanHoldIsRefusedBeforeAnythingChanges) {
    // Buffers this large cannot be allocated, so each entry point must throw ComponentError with
    // kOutOfMemory. Any other exception escapes the lambda and fails the test.
    constexpr std::int32_t kTooMany = std::numeric_limits<std::int32_t>::max();
    const auto expectRefused = [](auto entry) {
        try {
            entry();
            ADD_FAILURE() << "accepted";
        } catch (const ComponentError& e) {
            EXPECT_EQ(e.number(), errors::kOutOfMemory);
        }
    };
    open();
    expectRefused([&] { plate->Acquisition_start(kTooMany); });
    expectRefused([&] { plate->Acquire_Zero(kTooMany); });
    expectRefused([&] { plate->Capture_Recording_Start(kTooMany); });
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_FALSE(plate->get_AcquisitionON());

    // A capture goes on as it was, and the next recording stores into buffers of its own size.
    plate->Capture_Converter_Start(-1, true, false, 0, 0);
    feedFrames(1);
    // The recording is refused mid-capture. The capture keeps reporting, and the later recording
    // of 2 stores and numbers its own samples.
    expectRefused([&] { plate->Capture_Recording_Start(kTooMany); });
    feedFrames(2);
    plate->Capture_Recording_Start(2);
    feedFrames(2);
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "SampleIn 0", "SampleIn 0", "SampleIn 0",
                                                     "SampleIn 1", "TestDone 2"}));
    EXPECT_TRUE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, ConverterStopDuringARecordingCompletesItWithTheNextSampleThenStops) {
    open();
    plate->Capture_Recording_Start();  // starts the converter: first frame discarded
    feedFrames(4);
    clearTraffic();
    // Stopping the converter mid-recording sends nothing yet. The next frame is stored as the
    // fourth sample, completes the recording, and only then is the stop sent.
    plate->Capture_Converter_Stop();
    EXPECT_TRUE(commandsSent().empty());
    feedFrames(1);
    EXPECT_EQ(log.events.back(), "TestDone 4");
    EXPECT_EQ(commandsSent(), std::vector<int>{kAcquisition});
    EXPECT_FALSE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, RecordingStopTurnsARunIntoACaptureThatKeepsTheConverterRunning) {
    open();
    plate->Acquisition_start(-1, -1, false, false, 0, 0);
    feedFrames(2);
    // Ending the recording turns the run into a capture. The next frame completes it with three
    // samples, and the converter keeps running with no command.
    plate->Capture_Recording_Stop();
    clearTraffic();
    feedFrames(1);
    EXPECT_EQ(log.events, std::vector<std::string>{"TestDone 3"});
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_TRUE(plate->get_AcquisitionON());
}

TEST_F(AcquisitionControlTest, ConverterStopDuringAPlainRunStopsAtOnceAndTheRunNeverCompletes) {
    open();
    plate->Acquisition_start(10, -1, false, false, 0, 0);
    feedFrames(2);
    clearTraffic();
    // A plain run stopped at the converter sends the stop at once, and its two stored samples
    // never produce a TestDone.
    plate->Capture_Converter_Stop();
    EXPECT_EQ(reportsSent(), std::vector<std::vector<std::uint8_t>>{report({0, kAcquisition, 0})});
    EXPECT_FALSE(plate->get_AcquisitionON());
    EXPECT_TRUE(log.events.empty());
}

}  // namespace
}  // namespace ravurevare::testing
