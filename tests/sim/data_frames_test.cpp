// Data frames: when they come, how they are numbered, and the counts they carry.

#include <gtest/gtest.h>

#include <cmath>

#include "plate_driver.h"
#include "sim/load_model.h"

namespace ravurevare::sim {
namespace {

// Default converter record: 5 V, 100 Hz. Through the default calibration this load gives
// 0.5, -0.25 and 0.75 V: 838861, -419430 and 1258291 counts.
PlateConfig loadedPlate() {
    PlateConfig config;
    config.load = constantLoad({100.0, -50.0, 300.0});
    return config;
}

// Builds the start-acquisition command by hand: code 24 (0x18), byte 2 set to 1 (a 0 there stops a
// run, as 00 18 00 below shows), and the start frame little-endian in bytes 3 and 4.
Report startAt(std::uint16_t startFrame) {
    Report start{};
    start[1] = 24;
    start[2] = 1;
    start[3] = static_cast<std::uint8_t>(startFrame);
    start[4] = static_cast<std::uint8_t>(startFrame >> 8);
    return start;
}

// Power on and start at time 0 with start frame 0: the first frame goes out at once.
void powerAndStart(PlateFirmware& plate) {
    // Power goes on first, since the counts depend on the bridge being excited, as the power-off
    // case below shows.
    plate.receive(bytes("00 02 01"), 0);
    plate.receive(startAt(0), 0);
}

std::vector<Micros> timesOf(const std::vector<Received>& frames) {
    std::vector<Micros> times;
    for (const Received& frame : frames) times.push_back(frame.at);
    return times;
}

std::vector<int> sequenceOf(const std::vector<Received>& frames) {
    std::vector<int> numbers;
    // With three channels the counts fill bytes 3 to 11, leaving byte 12 for the sequence number.
    for (const Received& frame : frames) numbers.push_back(frame.report[12]);
    return numbers;
}

TEST(DataFrames, FirstFrameComesWhenTheUsbFrameCounterReachesTheStartFrame) {
    struct Case {
        const char* name;
        std::uint16_t frameAtStart;
        Micros now;
        std::uint16_t startFrame;
        Micros firstFrame;
    };
    // Worked cases: 1900 plus 200 frames is 2100, which wraps to 52 at 200 ms; at 500 us frame 0
    // has already begun, so the plate waits a whole round of 2048 frames; at 1000 us frame 1 is
    // just beginning and counts as reached; 2050 keeps its 11 low bits, 2, reached at 2 ms.
    const Case cases[] = {
        {"200 frames ahead", 0, 0, 200, 200'000},
        {"counter wraps at 2048", 1900, 0, 52, 200'000},
        {"2047 is followed by 0", 2047, 0, 0, 1'000},
        {"start frame already begun: next round", 0, 500, 0, 2'048'000},
        {"command at the frame's first microsecond", 0, 1'000, 1, 1'000},
        {"only 11 bits are compared", 0, 1'500, 2050, 2'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateConfig config = loadedPlate();
        config.usbFrameAtStart = c.frameAtStart;
        PlateFirmware plate(config);
        plate.receive(startAt(c.startFrame), c.now);

        // The run counts as started as soon as the command arrives, even when its first frame is
        // far off.
        EXPECT_TRUE(plate.acquiring());
        // A late frame leaves nothing taken by this time, and an early one shows in the time
        // check.
        const auto frames = takeAll(plate, c.firstFrame);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].at, c.firstFrame);
        EXPECT_EQ(plate.usbFrame(frames[0].at), c.startFrame % 2048);
    }
}

TEST(DataFrames, FrameKOfARunFallsAtKConversionPeriodsAfterTheFirst) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> record;
        std::int64_t k;
        Micros offset;
    };
    // Each time is k periods rounded down, not k rounded periods: frame 3 at 998.4 us is 2995.2,
    // so 2995, where 3 times 998 would give 2994. At 2.5 Hz five periods of 399974.4 us make
    // 1999872.
    const Case cases[] = {
        {"100 Hz", {255, 16, 0x34, 0x0C}, 1, 10'000},
        {"100 Hz, frame 1000", {255, 16, 0x34, 0x0C}, 1000, 10'000'000},
        // Turbo 16, decimation 311: 998.4 us, rounded down per frame, never accumulated.
        {"1001.6 Hz", {255, 16, 0x37, 0x01}, 1, 998},
        {"1001.6 Hz, frame 3", {255, 16, 0x37, 0x01}, 3, 2'995},
        {"1001.6 Hz, frame 5", {255, 16, 0x37, 0x01}, 5, 4'992},
        {"1001.6 Hz, frame 1000", {255, 16, 0x37, 0x01}, 1000, 998'400},
        {"2.5 Hz: turbo 1, decimation 7811", {255, 1, 0x83, 0x1E}, 5, 1'999'872},
        {"stored turbo 0 and decimation 10 run as 1 and 8000", {255, 0, 10, 0}, 1, 409'651},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateConfig config = loadedPlate();
        config.adParams = c.record;
        PlateFirmware plate(config);
        powerAndStart(plate);

        // The first frame goes out at 0, so exactly k + 1 frames are due by the offset; the gap
        // from first to last checks the spacing.
        const auto frames = takeAll(plate, c.offset);
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.k + 1));
        EXPECT_EQ(frames.back().at - frames.front().at, c.offset);
    }
}

TEST(DataFrames, ARunKeepsThePeriodOfTheRecordItStartedWith) {
    PlateFirmware plate(loadedPlate());
    powerAndStart(plate);
    // Written mid-run, yet the expected times below keep the 10 ms spacing through to 100 ms.
    plate.receive(bytes("00 11 00 FF 10 37 01"), 55'000);  // 1001.6 Hz from now on

    EXPECT_EQ(timesOf(takeAll(plate, 100'000)),
              (std::vector<Micros>{0, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000, 70'000,
                                   80'000, 90'000, 100'000}));
}

TEST(DataFrames, EveryFrameSentTakesTheNextSequenceNumberWrappingAfter255) {
    PlateFirmware plate(loadedPlate());
    plate.receive(bytes("00 02 01"), 0);
    // Single frames, not a run: each is answered one conversion, 10 ms, later and takes a sequence
    // number like a run frame.
    plate.receive(bytes("00 17"), 0);
    plate.receive(bytes("00 17"), 100'000);
    plate.receive(startAt(200), 200'000);  // first frame at 200 ms

    // The run's frames fall at 200 ms plus multiples of 10 ms, 300 of them by this time; with the
    // single frames at 10 and 110 ms that makes 302, and the last, index 301, is numbered 301 mod
    // 256 = 45.
    const auto frames = takeAll(plate, 200'000 + 299 * 10'000);
    ASSERT_EQ(frames.size(), 302u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].report[12], i % 256) << "frame " << i;
    }
}

TEST(DataFrames, ALoadComesBackAsTheCountsTheInverseCalibrationPredicts) {
    struct Case {
        const char* name;
        bool powered;
        std::uint8_t excitationCode;
        const char* frame;
    };
    // Normalised volts (0.1, -0.05, 0.15), plus offsets of 100, -100 and 0 counts.
    const Case cases[] = {
        {"5 V", true, 255, "00 09 03 31 CD 0C 36 99 F9 33 33 13 00"},
        {"1 V", true, 51, "00 09 03 C0 8F 02 EE B7 FE 0A D7 03 00"},
        {"power off: no excitation", false, 255, "00 09 03 64 00 00 9C FF FF 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateConfig config;
        config.calibration = {1000.0f, 100.0f, 0, 0, 0, 1000.0f, 0, 0,
                              0,       0,      2000.0f, 0, 0, 0, 0, 1.0f};
        config.load = constantLoad({95.0, -50.0, 300.0});
        // Offsets are added after the load is converted, so with the bridge unpowered they are all
        // that remains: 64 00 00 is 100 and 9C FF FF is -100.
        config.bridgeOffsetCounts = {100, -100, 0};
        // The first record byte sets the excitation: 255 gives the 5 V case and 51 the 1 V case.
        config.adParams[0] = c.excitationCode;
        PlateFirmware plate(config);
        if (c.powered) plate.receive(bytes("00 02 01"), 0);
        plate.receive(bytes("00 17"), 0);

        const auto frames = takeAll(plate, 10'000);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(hex(frames[0].report), hex(bytes(c.frame)));
    }
}

TEST(DataFrames, HalfCountsRoundAwayFromZero) {
    PlateConfig config;
    // Through a calibration of 1024 at 5 V, a force of f gives f * 8192 counts, exactly.
    config.calibration = {1024.0f, 0, 0, 0, 0, 1024.0f, 0, 0, 0, 0, 1024.0f, 0, 0, 0, 0, 1.0f};
    // Half counts on each side of zero: 0.5, -2.5 and 1.5 must give 1, -3 and 2, where rounding
    // half to even would give 0, -2 and 2.
    config.load = constantLoad({0.5 / 8192, -2.5 / 8192, 1.5 / 8192});
    PlateFirmware plate(config);
    plate.receive(bytes("00 02 01"), 0);
    plate.receive(bytes("00 17"), 0);

    const auto frames = takeAll(plate, 10'000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex(frames[0].report), hex(bytes("00 09 03 01 00 00 FD FF FF 02 00 00")));  // 1, -3, 2
}

TEST(DataFrames, CountsClipAtThe24BitLimits) {
    PlateConfig config;
    // Channel 2: 1258291 counts of load plus an offset of 7200000 pass the limit together.
    config.load = constantLoad({1e9, -1e9, 300.0});
    // Channels 0 and 1 are driven far past both limits and clip to 7FFFFF and 800000; channel 2's
    // load alone stays in range, so its clipping shows the offset is added before the clip.
    config.bridgeOffsetCounts = {0, 0, 7'200'000};
    PlateFirmware plate(config);
    plate.receive(bytes("00 02 01"), 0);
    plate.receive(bytes("00 17"), 0);

    const auto frames = takeAll(plate, 10'000);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex(frames[0].report), hex(bytes("00 09 03 FF FF 7F 00 00 80 FF FF 7F")));
}

TEST(DataFrames, ByteTwoAnnouncesTheChannelsAndOnlyThePlatesChannelsAreFilled) {
    struct Case {
        const char* name;
        int channels;
        int announcedFault;
        const char* frame;
    };
    // Only the plate's own channels carry counts, whatever byte 2 announces: two channels
    // announced as three still fill just six bytes, and the rest stay 0.
    const Case cases[] = {
        {"one channel", 1, 0, "00 09 01 CD CC 0C"},
        {"two channels", 2, 0, "00 09 02 CD CC 0C 9A 99 F9"},
        {"three channels announced as five", 3, 5, "00 09 05 CD CC 0C 9A 99 F9 33 33 13"},
        {"two channels announced as three", 2, 3, "00 09 03 CD CC 0C 9A 99 F9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateConfig config = loadedPlate();
        config.channels = c.channels;
        PlateFirmware plate(config);
        plate.faults().announcedChannels = c.announcedFault;
        plate.receive(bytes("00 02 01"), 0);
        plate.receive(bytes("00 17"), 0);

        const auto frames = takeAll(plate, 10'000);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(hex(frames[0].report), hex(bytes(c.frame)));
    }
}

TEST(DataFrames, AnOutOfSequenceFrameIsNumberedOneAheadWithoutMovingTheCounter) {
    PlateFirmware plate(loadedPlate());
    // Frame 2 goes out numbered 3 but the counter stays put, so frame 3 is numbered 3 too; the
    // five frames from 0 to 40 ms read 0, 1, 3, 3, 4.
    plate.faults().outOfSequenceFrames = {2};
    powerAndStart(plate);

    EXPECT_EQ(sequenceOf(takeAll(plate, 40'000)), (std::vector<int>{0, 1, 3, 3, 4}));
}

TEST(DataFrames, StopEndsTheRunButKeepsTheFramesAlreadySent) {
    PlateFirmware plate(loadedPlate());
    powerAndStart(plate);
    // Stop arrives at 35 ms, between the frames at 30 and 40 ms; the four already sent stay and
    // nothing further is scheduled.
    plate.receive(bytes("00 18 00"), 35'000);

    EXPECT_FALSE(plate.acquiring());
    EXPECT_EQ(timesOf(takeAll(plate, 1'000'000)),
              (std::vector<Micros>{0, 10'000, 20'000, 30'000}));
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
}

TEST(DataFrames, ASleepingConverterSendsNoFramesAndResumesOnSchedule) {
    PlateFirmware plate(loadedPlate());
    powerAndStart(plate);
    plate.receive(bytes("00 03 01"), 25'000);
    plate.receive(bytes("00 17"), 30'000);  // its frame would be due at 40 ms

    const auto whileAsleep = takeAll(plate, 60'000);
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
    EXPECT_TRUE(plate.asleep());
    EXPECT_TRUE(plate.acquiring());

    // Waking at 62 ms does not restart the grid: frames resume at 70 ms on the run's 10 ms
    // spacing, and since none were sent while asleep their numbers go on from 3.
    plate.receive(bytes("00 03 00"), 62'000);
    const auto afterWaking = takeAll(plate, 90'000);

    EXPECT_EQ(timesOf(whileAsleep), (std::vector<Micros>{0, 10'000, 20'000}));
    EXPECT_EQ(timesOf(afterWaking), (std::vector<Micros>{70'000, 80'000, 90'000}));
    EXPECT_EQ(sequenceOf(afterWaking), (std::vector<int>{3, 4, 5}));
}

TEST(DataFrames, NoiseIsSeededAndHasTheConfiguredSpread) {
    auto run = [](std::uint32_t seed) {
        PlateConfig config;
        config.noiseCounts = 3.0;
        config.noiseSeed = seed;
        PlateFirmware plate(config);
        powerAndStart(plate);
        std::vector<double> counts;
        // 1999 periods of 10 ms after the first frame at 0 gives 2000 frames.
        for (const Received& frame : takeAll(plate, 1999 * 10'000)) {
            // Channel 0's counts, three bytes little-endian, made signed by subtracting 2^24 from
            // values at or above 0x800000.
            const auto raw = frame.report[3] | frame.report[4] << 8 | frame.report[5] << 16;
            counts.push_back(raw >= 0x800000 ? raw - 0x1000000 : raw);
        }
        return counts;
    };
    const std::vector<double> counts = run(7);
    ASSERT_EQ(counts.size(), 2000u);
    EXPECT_EQ(run(7), counts);
    EXPECT_NE(run(8), counts);
    // Pinned, so that a platform or library whose noise differs shows up.
    EXPECT_EQ(std::vector<double>(counts.begin(), counts.begin() + 3),
              (std::vector<double>{-3, -3, 1}));

    double sum = 0.0, squares = 0.0;
    for (double c : counts) {
        sum += c;
        squares += c * c;
    }
    const double mean = sum / 2000.0;
    EXPECT_NEAR(mean, 0.0, 0.3);
    // Standard deviation as the root of the mean square less the squared mean, which must land
    // within 0.3 of the configured 3 counts.
    EXPECT_NEAR(std::sqrt(squares / 2000.0 - mean * mean), 3.0, 0.3);
}

}  // namespace
}  // namespace ravurevare::sim
