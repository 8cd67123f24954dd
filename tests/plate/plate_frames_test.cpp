// Frame processing, one data frame at a time: decoding and masking, clipping, skipping, the
// sequence check, volts and forces, report throttling on the millisecond clock, storing and
// growing the run buffers, and the completion of runs with their statistics.
//
// Most tests use a plate object that is not open: the entry points then set the run's mode and
// send nothing, the excitation reads 0 and the calibration matrix and zero set are all 0. Tests
// of the arithmetic open a simulated plate whose records hold the values they need.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plate_fixture.h"
#include "support/report_mutating_system_calls.h"

namespace ravurevare::testing {
namespace {

using Frame = std::array<std::uint8_t, 17>;

// The volts of one count. With it, 1 << 20 counts give the 0.625 V the tests expect.
constexpr double kVoltsPerCount = 5.9604644775390625e-7;

// A data frame whose channels carry these counts (24-bit two's complement, low byte first).
Frame dataFrame(std::array<std::int32_t, 3> counts, std::uint8_t sequence = 0, std::uint8_t channels = 3) {
    Frame frame{};
    frame[1] = 9;
    frame[2] = channels;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        // Masking to 24 bits sends negative counts as two's complement: -1 gives FF FF FF, and
        // -8388608 gives 00 00 80.
        const auto raw = static_cast<std::uint32_t>(counts[k]) & 0xFFFFFFu;
        frame[3 + 3 * k] = static_cast<std::uint8_t>(raw);
        frame[4 + 3 * k] = static_cast<std::uint8_t>(raw >> 8);
        frame[5 + 3 * k] = static_cast<std::uint8_t>(raw >> 16);
    }
    frame[12] = sequence;
    return frame;
}

// Copies the span's values because the event's arguments are only read while the event runs.
template <typename T>
std::array<T, 3> copyOf(std::span<const T, 3> values) {
    std::array<T, 3> copy{};
    std::copy(values.begin(), values.end(), copy.begin());
    return copy;
}

// The values the data events carry, copied while the event runs.
class DataRecorder : public PlateDeviceEvents {
public:
    struct Sample {
        std::int32_t sample;
        std::array<std::int32_t, 3> counts;
        std::array<float, 3> volts;
    };
    struct Forces {
        std::int32_t sample;
        std::array<float, 3> forces;
    };
    struct Test {
        std::int32_t samples;
        BoundedArray2D<float> forces;
        BoundedArray2D<float> volts;
    };
    struct Zero {
        std::int32_t samples;
        std::array<double, 3> average;
        std::array<double, 3> sd;
        std::array<double, 3> rms;
    };

    std::vector<Sample> samples;
    std::vector<Forces> forces;
    std::optional<Test> test;
    std::optional<Zero> zero;
    // Runs inside SampleIn, so a test can call the plate in the middle of a frame's processing.
    std::function<void(std::int32_t sample)> onSampleIn;

    void SampleIn(std::int32_t sample, Channels3 counts, Volts3 volts) override {
        samples.push_back({sample, copyOf(counts), copyOf(volts)});
        if (onSampleIn) onSampleIn(sample);
    }
    void ForcesIn(std::int32_t sample, Forces3 values, Volts3) override { forces.push_back({sample, copyOf(values)}); }
    void TestDone(std::int32_t n, const BoundedArray2D<float>& f, const BoundedArray2D<float>& v) override {
        test = Test{n, f, v};
    }
    void ZeroDone(std::int32_t n, Statistics3 average, Statistics3 sd, Statistics3 rms) override {
        zero = Zero{n, copyOf(average), copyOf(sd), copyOf(rms)};
    }
};

class FrameProcessingTest : public PlateFixture {
protected:
    // A plate object that is not open, with the data recorder advised.
    std::unique_ptr<ZEL_HID_PlateDevice> closedPlate() {
        auto plate = makePlate();
        plate->advise(&data);
        return plate;
    }
    // The log is cleared after the open so only events of the test's own runs remain.
    std::unique_ptr<ZEL_HID_PlateDevice> openPlateWith(sim::PlateConfig config) {
        auto plate = openPlate(std::move(config));
        plate->advise(&data);
        log.clear();
        return plate;
    }
    static void feed(ZEL_HID_PlateDevice& plate, const Frame& frame) {
        PlateDeviceTestAccess::ProcessFrame(plate, frame);
    }
    void advanceMs(std::int64_t ms) { clock.sleepUntil(clock.now() + services::millis(ms)); }

    DataRecorder data;
};

// Every frame reported, none skipped, nothing stored beyond the open-ended buffers.
void reportEveryFrame(ZEL_HID_PlateDevice& plate) { plate.Acquisition_start(-1, -1, true, false, 0, 0); }

TEST_F(FrameProcessingTest, MasksSamplesToTheResolutionAndFlagsThoseWithinAStepOfEitherEnd) {
    struct Case {
        std::int32_t bits;
        std::int32_t raw;
        std::int32_t counts;
        bool clipped;
    };
    // Masking clears the bits below the resolution: at 20 bits, 0x7FFFFF becomes 0x7FFFF0 =
    // 8388592. A sample within one step of either end is clipped. At 20 bits a step is 16, so
    // 8388592 and -8388592 clip while 8388576 does not. At 16 bits a step is 256.
    const Case cases[] = {
        {20, 0x7FFFFF, 8388592, true},    {20, 0x7FFFEF, 8388576, false},  {20, 0x800000, -8388608, true},
        {20, 0x800010, -8388592, true},   {20, 0x800020, -8388576, false}, {20, 0x000001, 0, false},
        {24, 0x7FFFFE, 8388606, true},    {24, 0x7FFFFD, 8388605, false},  {24, 0x800001, -8388607, true},
        {24, 0x800002, -8388606, false},  {24, 0x800000, -8388608, true},  {16, 0x7FFFFF, 8388352, true},
        {16, 0x7FFEFF, 8388096, false},   {16, 0x8001FF, -8388352, true},  {16, 0x800200, -8388096, false},
        {16, 0x800000, -8388608, true},
        // Coarser still: the clipping limits stay those of 16 bits, which the top sample misses.
        {12, 0x7FFFFF, 8384512, false},   {12, 0x800000, -8388608, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, raw " + std::to_string(c.raw));
        // Each case gets a fresh object, recorder and log, so clipping state cannot carry over
        // between cases.
        data = {};
        log.clear();
        auto plate = closedPlate();
        plate->put_AD_Resolution(c.bits);
        reportEveryFrame(*plate);
        feed(*plate, dataFrame({c.raw, 0, 0}));
        ASSERT_EQ(data.samples.size(), 1u);
        EXPECT_EQ(data.samples[0].counts[0], c.counts);
        EXPECT_EQ(log.count("DataClipped 0"), c.clipped ? 1 : 0);
    }
}

TEST_F(FrameProcessingTest, DataClippedOncePerBurstOfClippedChannelsEvenWithinOneFrame) {
    auto plate = closedPlate();
    reportEveryFrame(*plate);
    constexpr std::int32_t kClipped = 0x800000;
    // All three channels are clipped, but the burst is one event, raised before that frame's
    // SampleIn.
    feed(*plate, dataFrame({kClipped, kClipped, kClipped}));
    feed(*plate, dataFrame({kClipped, 0, 0}));  // still the same burst until channel 1
    // Channel 0 is clipped after the unclipped channel 1 of the previous frame ended the burst.
    // Channel 1 here ends it again, so channel 2 raises a second event for the same sample.
    feed(*plate, dataFrame({kClipped, 0, kClipped}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"DataClipped 0", "SampleIn 0", "SampleIn 1", "DataClipped 2",
                                                     "DataClipped 2", "SampleIn 2"}));
}

TEST_F(FrameProcessingTest, DecodesTheAnnouncedChannelsAndAtMostThree) {
    struct Case {
        std::uint8_t announced;
        std::array<std::int32_t, 3> counts;
    };
    // Counts announced beyond the channel count stay 0, and an announcement over 3 decodes three
    // channels.
    const Case cases[] = {{0, {0, 0, 0}}, {1, {16, 0, 0}}, {2, {16, 32, 0}}, {3, {16, 32, 48}}, {7, {16, 32, 48}}};
    auto plate = closedPlate();
    reportEveryFrame(*plate);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.announced));
        feed(*plate, dataFrame({16, 32, 48}, 0, c.announced));
        EXPECT_EQ(data.samples.back().counts, c.counts);
    }
}

TEST_F(FrameProcessingTest, SkipsTheGivenNumberOfFramesAndMinusOneSkipsOne) {
    struct Case {
        std::int32_t samplesToSkip;
        int discarded;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{3, 3}}) {
        SCOPED_TRACE(c.samplesToSkip);
        data = {};
        auto plate = closedPlate();
        // The run is two samples long, so completion shows after exactly discarded + 2 frames.
        plate->Acquisition_start(2, -1, true, false, 0, c.samplesToSkip);
        for (int i = 0; i < c.discarded + 1; ++i) feed(*plate, dataFrame({16 * (i + 1), 0, 0}));
        EXPECT_FALSE(data.test);
        feed(*plate, dataFrame({16 * (c.discarded + 2), 0, 0}));
        ASSERT_EQ(data.samples.size(), 2u);
        EXPECT_EQ(data.samples[0].sample, 0);
        // Sample 0 holds the first frame after the skipped ones, with count 16 * (discarded + 1).
        EXPECT_EQ(data.samples[0].counts[0], 16 * (c.discarded + 1));
        ASSERT_TRUE(data.test);
        EXPECT_EQ(data.test->samples, 2);
    }
}

TEST_F(FrameProcessingTest, SkippedFrameIsCheckedForClippingButLeavesTheSequenceAlone) {
    auto plate = closedPlate();
    plate->Capture_Converter_Start(-1, true, false, 0, 1);
    // The skipped frame still raises DataClipped. Its sequence number is not kept, so frame 5 is
    // checked against the object's previous one and counts as out of order.
    feed(*plate, dataFrame({0x800000, 0, 0}, 4));  // discarded: had it counted, 5 would follow it
    feed(*plate, dataFrame({0, 0, 0}, 5));
    EXPECT_EQ(log.events, (std::vector<std::string>{"DataClipped 0", "BufferOverRun 0", "SampleIn 0"}));
}

TEST_F(FrameProcessingTest, BufferOverRunOncePerBurstOfFramesOutOfSequence) {
    enum class Mode { Run, Capture };
    struct Case {
        const char* name;
        Mode mode;
        std::vector<std::uint8_t> sequence;
        std::vector<std::string> events;
    };
    // BufferOverRun carries the sample number of the first out-of-order frame. Consecutive gaps
    // form one burst until a frame follows its predecessor. Sequence 0 is never treated as out of
    // order, and 255 followed by 1 is.
    const Case cases[] = {
        {"in order", Mode::Run, {1, 2, 3}, {}},
        {"a run's first sample follows nothing", Mode::Run, {9, 10}, {}},
        {"a gap", Mode::Run, {5, 6, 8}, {"BufferOverRun 2"}},
        {"one burst", Mode::Run, {5, 6, 8, 10, 12}, {"BufferOverRun 2"}},
        {"an in-sequence frame ends the burst", Mode::Run, {5, 6, 8, 9, 11}, {"BufferOverRun 2", "BufferOverRun 4"}},
        {"frame 0 is exempt", Mode::Run, {254, 255, 0, 1}, {}},
        {"255 then 1", Mode::Run, {254, 255, 1}, {"BufferOverRun 2"}},
        {"a capture's first frame follows the object's last", Mode::Capture, {7, 8}, {"BufferOverRun 0"}},
        {"a capture starting on frame 0", Mode::Capture, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto plate = closedPlate();
        if (c.mode == Mode::Run) {
            plate->Acquisition_start(-1, -1, false, false, 0, 0);
        } else {
            plate->Capture_Converter_Start(-1, false, false, 0, 0);
        }
        for (std::uint8_t q : c.sequence) feed(*plate, dataFrame({0, 0, 0}, q));
        EXPECT_EQ(log.events, c.events);
    }
}

TEST_F(FrameProcessingTest, SequenceCarriesOverFromOneRunToTheNextCapture) {
    auto plate = closedPlate();
    plate->Acquisition_start(2, -1, false, false, 0, 0);
    feed(*plate, dataFrame({0, 0, 0}, 1));
    feed(*plate, dataFrame({0, 0, 0}, 2));
    plate->Capture_Converter_Start(-1, false, false, 0, 0);
    // Frame 3 follows the run's last frame, 2, so only the jump to 5 raises an overrun, numbered
    // as the capture's sample 0.
    feed(*plate, dataFrame({0, 0, 0}, 3));
    feed(*plate, dataFrame({0, 0, 0}, 5));
    EXPECT_EQ(log.events, (std::vector<std::string>{"TestDone 2", "BufferOverRun 0"}));
}

TEST_F(FrameProcessingTest, ZeroCorrectsCountsAndSumsForcesInDoublePrecisionInChannelOrder) {
    sim::PlateConfig config;
    config.adParams = {255, 16, 0x34, 0x0C};  // 5 V excitation
    config.zero = {16, -32, 0, 0};
    // With every channel at 1/8 V/V the terms of each row are:
    //   row 0: 1, 2^-24, 2^-30 -- rounds up to 1 + 2^-23 only when summed in double precision;
    //   row 1: 2^63, -2^63, 1  -- is 1 only when summed from channel 0 on;
    //   row 2: 10, 0, 0.
    config.calibration = {8.0f,     0x1p-21f, 0x1p-27f, 0.0f,  //
                          0x1p66f,  -0x1p66f, 8.0f,     0.0f,  //
                          80.0f,    0.0f,     0.0f,     0.0f,  //
                          0.0f,     0.0f,     0.0f,     1.0f};
    auto plate = openPlateWith(config);
    plate->Acquisition_start(-1, -1, true, true, 0, 0);
    constexpr std::int32_t kEighthOfExcitation = 1 << 20;  // 0.625 V
    // Each count exceeds 2^20 by the channel's zero, so after correction every channel is exactly
    // 2^20, or 1/8 of the 5 V excitation.
    feed(*plate, dataFrame({kEighthOfExcitation + 16, kEighthOfExcitation - 32, kEighthOfExcitation}));

    ASSERT_EQ(data.samples.size(), 1u);
    EXPECT_EQ(data.samples[0].counts, (std::array<std::int32_t, 3>{kEighthOfExcitation, kEighthOfExcitation,
                                                                    kEighthOfExcitation}));
    EXPECT_EQ(data.samples[0].volts, (std::array<float, 3>{0.625f, 0.625f, 0.625f}));
    ASSERT_EQ(data.forces.size(), 1u);
    EXPECT_EQ(data.forces[0].forces, (std::array<float, 3>{1.0f + 0x1p-23f, 1.0f, 10.0f}));
}

TEST_F(FrameProcessingTest, ForcesComeFromDoublePrecisionVoltsBitForBit) {
    // Counts, zeros, matrix and excitation none of whose volts or ratios a single holds exactly:
    // taking the normalised volts from the single-precision volts changes the last bit of rows
    // 0 and 1.
    sim::PlateConfig config;
    config.adParams = {200, 16, 0x34, 0x0C};  // 200 * 5 / 255 V
    config.zero = {-3, 1001, 77, 0};
    config.calibration = {1234.567f, -0.3f,     0.1f,      0.0f,  //
                          0.7f,      987.654f,  -2.2f,     0.0f,  //
                          -1.1f,     3.3f,      2345.678f, 0.0f,  //
                          0.0f,      0.0f,      0.0f,      1.0f};
    auto plate = openPlateWith(config);
    // At 24 bits nothing is masked, so the odd counts reach the conversion intact.
    plate->put_AD_Resolution(24);
    plate->Acquisition_start(-1, -1, true, true, 0, 0);
    feed(*plate, dataFrame({8388607, -7654321, 1234567}));

    ASSERT_EQ(data.samples.size(), 1u);
    EXPECT_EQ(data.samples[0].volts, (std::array<float, 3>{0x1.400004p+2f, -0x1.2407p+2f, 0x1.78bc88p-1f}));
    ASSERT_EQ(data.forces.size(), 1u);
    EXPECT_EQ(data.forces[0].forces, (std::array<float, 3>{0x1.899c3cp+10f, -0x1.1f2ce8p+10f, 0x1.b2e20ep+8f}));
}

TEST_F(FrameProcessingTest, ZeroingRunKeepsRawCountsAndOffsetsVoltsByHalfTheRange) {
    sim::PlateConfig config;
    config.zero = {16, -32, 48, 0};
    auto plate = openPlateWith(config);
    plate->put_AD_Resolution(24);
    plate->Acquire_Zero(1, true, 0, 0);
    // The zero set is not subtracted in a zeroing run, so the counts come back raw.
    feed(*plate, dataFrame({8388607, 0, 0x800000}));

    ASSERT_EQ(data.samples.size(), 1u);
    EXPECT_EQ(data.samples[0].counts, (std::array<std::int32_t, 3>{8388607, 0, -8388608}));
    // The count is taken as unsigned, times a count's volts, less 5 V. 8388607 gives 16777215
    // counts' worth less 5, 0 gives 0, and -8388608 gives -5.
    const float justBelowFive = static_cast<float>(16777215 * kVoltsPerCount - 5.0);
    EXPECT_LT(justBelowFive, 5.0f);
    EXPECT_EQ(data.samples[0].volts, (std::array<float, 3>{justBelowFive, 0.0f, -5.0f}));
    EXPECT_EQ(log.count("ZeroDone 1"), 1);
}

TEST_F(FrameProcessingTest, ExcitationOfZeroCountsAsOneMillivolt) {
    struct Case {
        std::uint8_t excitationCode;
        float force;
    };
    // The default matrix gives 1000 force units per V/V on channel 0; the sample is 0.625 V.
    for (const Case c : {Case{0, 625000.0f}, Case{51, 625.0f}, Case{255, 125.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.excitationCode));
        data = {};
        sim::PlateConfig config;
        config.adParams = {c.excitationCode, 16, 0x34, 0x0C};
        auto plate = openPlateWith(config);
        plate->Acquisition_start(-1, -1, false, true, 0, 0);
        feed(*plate, dataFrame({1 << 20, 0, 0}));
        ASSERT_EQ(data.forces.size(), 1u);
        EXPECT_EQ(data.forces[0].forces[0], c.force);
    }
}

// The conversion keeps what it takes from the records between frames: a change made by a host
// handler must show from the very next frame, as if it had been made before the run.
TEST_F(FrameProcessingTest, ExcitationMatrixAndZeroChangedInASampleInHandlerApplyFromTheNextFrame) {
    using Change = std::function<void(ZEL_HID_PlateDevice&)>;
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"excitation", [](ZEL_HID_PlateDevice& p) { p.put_AD_VExcitation(2.5f); }},
        {"matrix element", [](ZEL_HID_PlateDevice& p) { p.put_CalibMatElem(1, 0, -750.0f); }},
        {"zero element", [](ZEL_HID_PlateDevice& p) { p.put_ZeroElem(0, 4096); }},
        {"zero set", [](ZEL_HID_PlateDevice& p) { p.put_Zero(BoundedArray<std::int32_t>(0, 3)); }},
    };
    const Change nothing = [](ZEL_HID_PlateDevice&) {};
    // The forces of two equal frames, with `before` applied before the run and `during` in the
    // first frame's SampleIn.
    const auto forcesOfTwoFrames = [&](const Change& before, const Change& during) {
        data = {};
        auto plate = closedPlate();
        plate->put_AD_VExcitation(5.0f);
        for (std::int32_t ch = 0; ch < 3; ++ch) plate->put_CalibMatElem(ch, ch, 1000.0f);
        plate->put_ZeroElem(0, -2048);
        before(*plate);
        data.onSampleIn = [&](std::int32_t sample) {
            if (sample == 0) during(*plate);
        };
        plate->Acquisition_start(-1, -1, true, true, 0, 0);
        const Frame frame = dataFrame({1 << 20, 1 << 19, 1 << 18});
        feed(*plate, frame);
        feed(*plate, frame);
        data.onSampleIn = nullptr;
        std::vector<std::array<float, 3>> forces;
        for (const auto& f : data.forces) forces.push_back(f.forces);
        return forces;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto unchanged = forcesOfTwoFrames(nothing, nothing);
        const auto changedBefore = forcesOfTwoFrames(c.change, nothing);
        const auto changedDuring = forcesOfTwoFrames(nothing, c.change);
        ASSERT_EQ(changedDuring.size(), 2u);
        // Each change does alter the forces, so the two checks below are not vacuous.
        EXPECT_NE(changedBefore[0], unchanged[0]);
        // The first frame's ForcesIn comes after its SampleIn, yet carries forces from the values
        // in force when that frame began.
        EXPECT_EQ(changedDuring[0], unchanged[0]);
        // From the next frame on, a change made during the run equals one made before it.
        EXPECT_EQ(changedDuring[1], changedBefore[1]);
    }
}

TEST_F(FrameProcessingTest, ReportsAtMostOncePerIntervalOnTheWrappingMillisecondClock) {
    struct Case {
        const char* name;
        std::int64_t startMs;
        std::int32_t intervalMs;
        std::int64_t frameSpacingMs;
        int frames;
        std::vector<std::int32_t> reported;
    };
    // At 10 ms spacing with a 200 ms interval, every twentieth frame is reported. An interval of 0
    // or less reports each frame. Starting 100 ms before 2^32 ms, frame 20 lands 100 ms past the
    // wrap, 200 ms after frame 0, and is reported.
    const Case cases[] = {
        {"200 ms at 10 ms frames", 1000, 200, 10, 100, {0, 20, 40, 60, 80}},
        {"interval 0", 1000, 0, 0, 3, {0, 1, 2}},
        {"a negative interval", 1000, -5, 0, 3, {0, 1, 2}},
        {"across the clock's wrap at 2^32 ms", 4294967296 - 100, 200, 10, 25, {0, 20}},
    };
    for (const Case& c : cases) {  // in time order: the clock only moves on
        SCOPED_TRACE(c.name);
        data = {};
        log.clear();
        clock.sleepUntil(services::millis(c.startMs));
        auto plate = closedPlate();
        plate->Acquisition_start(-1, -1, true, true, c.intervalMs, 0);
        for (int i = 0; i < c.frames; ++i) {
            feed(*plate, dataFrame({16 * i, 0, 0}));
            advanceMs(c.frameSpacingMs);
        }
        std::vector<std::int32_t> reported;
        std::vector<std::string> expectedEvents;
        for (const auto& s : data.samples) {
            reported.push_back(s.sample);
            EXPECT_EQ(s.counts[0], 16 * s.sample);
        }
        for (std::int32_t s : c.reported) {
            expectedEvents.push_back("SampleIn " + std::to_string(s));
            expectedEvents.push_back("ForcesIn " + std::to_string(s));
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(log.events, expectedEvents);

        // Throttling spares the storing: every frame is in the run.
        plate->Acquisition_stop();
        feed(*plate, dataFrame({0, 0, 0}));
        ASSERT_TRUE(data.test);
        EXPECT_EQ(data.test->samples, c.frames + 1);
    }
}

TEST_F(FrameProcessingTest, StoresEverySampleAndGrowsTheBuffersBy4095WhenTheNextSlotIsMissing) {
    struct Case {
        const char* name;
        std::int32_t samples;
        std::int32_t framesBeforeStop;
        std::int32_t completedWith;
        std::int32_t lastSlot;
    };
    // The buffers start with slots 0..4095. When the next sample's slot is missing they grow by
    // 4095. Sample 4096 grows them to 8190, and sample 8191 to 12285. A fixed run of 10 has slots
    // 0..9, and Samples 0 behaves like -1.
    const Case cases[] = {
        {"stopped before the first sample", -1, 0, 1, 4095},
        {"stopped with a slot free", -1, 4095, 4096, 4095},
        {"stopped exactly full", -1, 4096, 4097, 8190},
        {"grown once", -1, 5000, 5001, 8190},
        {"grown twice", -1, 8191, 8192, 12285},
        {"Samples 0 sets no limit", 0, 5000, 5001, 8190},
        {"a fixed run stopped early", 10, 3, 4, 9},
    };
    const auto voltsOf = [](std::int32_t s) { return static_cast<float>(kVoltsPerCount * (16 * s)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data = {};
        auto plate = closedPlate();
        plate->Acquisition_start(c.samples, -1, false, false, 0, 0);
        for (std::int32_t s = 0; s < c.framesBeforeStop; ++s) feed(*plate, dataFrame({16 * s, -16 * s, 0}));
        EXPECT_FALSE(data.test);
        plate->Acquisition_stop();
        feed(*plate, dataFrame({16 * c.framesBeforeStop, -16 * c.framesBeforeStop, 0}));

        ASSERT_TRUE(data.test);
        const BoundedArray2D<float>& volts = data.test->volts;
        EXPECT_EQ(data.test->samples, c.completedWith);
        EXPECT_EQ(volts.ubound(1), 2);
        EXPECT_EQ(volts.ubound(2), c.lastSlot);
        EXPECT_EQ(data.test->forces.ubound(2), c.lastSlot);
        std::vector<std::int32_t> probes = {0, c.completedWith - 1};
        // Probes on both sides of the first growth show the stored values survived it.
        if (c.completedWith > 4096) probes.insert(probes.end(), {4095, 4096});
        for (std::int32_t s : probes) {
            EXPECT_EQ(volts(0, s), voltsOf(s)) << "sample " << s;
            EXPECT_EQ(volts(1, s), -voltsOf(s)) << "sample " << s;
        }
        // The slot after the last stored sample is still zero.
        if (c.completedWith <= c.lastSlot) {
            EXPECT_EQ(volts(0, c.completedWith), 0.0f);
        }
    }
}

TEST_F(FrameProcessingTest, FixedRunCompletesWithTestDoneAndTheNextRunCountsFromZero) {
    auto plate = closedPlate();
    plate->Acquisition_start(3, -1, true, true, 0, 0);
    // Run after run, the fourth frame comes with no run in progress and reports as sample 0.
    for (int i = 0; i < 4; ++i) feed(*plate, dataFrame({0, 0, 0}));
    // The fourth frame arrives after the run: reported, not stored.
    EXPECT_EQ(log.events, (std::vector<std::string>{"SampleIn 0", "ForcesIn 0", "SampleIn 1", "ForcesIn 1",
                                                     "SampleIn 2", "ForcesIn 2", "TestDone 3", "SampleIn 0",
                                                     "ForcesIn 0"}));
}

TEST_F(FrameProcessingTest, ZeroingRunEndsWithTheMeanAndDeviationsOfTheRawCounts) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> counts;
        double average;
        double sd;
        double rms;
    };
    std::vector<std::int32_t> alternating(50000);
    for (std::size_t s = 0; s < alternating.size(); ++s) alternating[s] = s % 2 == 0 ? 0 : 32;
    // sd divides the squared deviations from the mean by n - 1, and rms divides them by n. For 1,
    // 2, 3 the squares sum to 2, giving sd 1 and rms sqrt(2/3). One sample gives 0 for both.
    const Case cases[] = {
        {"ten equal samples", std::vector<std::int32_t>(10, 100), 100.0, 0.0, 0.0},
        {"1, 2, 3", {1, 2, 3}, 2.0, 1.0, std::sqrt(2.0 / 3.0)},
        {"one sample", {-7}, -7.0, 0.0, 0.0},
        // n (n - 1) is beyond 32 bits here.
        {"50000 samples", alternating, 16.0, std::sqrt(50000.0 * 16.0 * 16.0 / 49999.0), 16.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data = {};
        log.clear();
        auto plate = closedPlate();
        plate->put_AD_Resolution(24);
        const auto n = static_cast<std::int32_t>(c.counts.size());
        plate->Acquire_Zero(n, false, 0, 0);
        // Channel 1 carries the negated counts and channel 2 carries zeros, so its deviations must
        // be exactly 0.
        for (std::int32_t x : c.counts) feed(*plate, dataFrame({x, -x, 0}));

        ASSERT_TRUE(data.zero);
        EXPECT_EQ(log.events, std::vector<std::string>{"ZeroDone " + std::to_string(n)});
        EXPECT_EQ(data.zero->samples, n);
        EXPECT_DOUBLE_EQ(data.zero->average[0], c.average);
        EXPECT_DOUBLE_EQ(data.zero->average[1], -c.average);
        EXPECT_DOUBLE_EQ(data.zero->average[2], 0.0);
        for (int ch : {0, 1}) {
            EXPECT_DOUBLE_EQ(data.zero->sd[ch], c.sd);
            EXPECT_DOUBLE_EQ(data.zero->rms[ch], c.rms);
        }
        EXPECT_EQ(data.zero->sd[2], 0.0);
        EXPECT_EQ(data.zero->rms[2], 0.0);
    }
}

TEST_F(FrameProcessingTest, KeepAliveFrameRaisesNothingButMovesTheSequenceOn) {
    auto plate = openPlateWith({});
    // After the keep-alive tick, a clipped frame raises nothing. Its sequence number 40 is still
    // kept, so the capture's frame 41 raises no overrun.
    PlateDeviceTestAccess::keepAliveTick(*plate);
    feed(*plate, dataFrame({0x800000, 0x7FFFFF, 0}, 40));
    EXPECT_TRUE(log.events.empty());

    plate->Capture_Converter_Start(-1, false, false, 0, 0);
    feed(*plate, dataFrame({0, 0, 0}, 41));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(FrameProcessingTest, AcquisitionStopInASampleInHandlerCompletesTheRunWithThatFrame) {
    for (const std::int32_t stopAt : {0, 3}) {
        SCOPED_TRACE(stopAt);
        data = {};
        log.clear();
        auto plate = closedPlate();
        // Stopping from inside the handler completes the run with the frame being handled, so it
        // holds stopAt + 1 samples.
        data.onSampleIn = [&](std::int32_t sample) {
            if (sample == stopAt) plate->Acquisition_stop();
        };
        reportEveryFrame(*plate);
        for (std::int32_t i = 0; i <= stopAt; ++i) feed(*plate, dataFrame({0, 0, 0}));
        ASSERT_TRUE(data.test);
        EXPECT_EQ(data.test->samples, stopAt + 1);
        EXPECT_EQ(log.events.back(), "TestDone " + std::to_string(stopAt + 1));
    }
}

// Whole runs on the simulated plate, read by the polling tick and the acquisition loop.

TEST_F(FrameProcessingTest, RunOnTheSimulatedPlateBringsTheLoadBackAsForcesInEverySample) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> adParams;  // excitation, turbo, decimation low, high
    };
    const Case cases[] = {
        {"100 Hz at 5 V", {255, 16, 0x34, 0x0C}},
        {"1001.6 Hz at 5 V", {255, 16, 0x37, 0x01}},
        {"100 Hz at 2.5 V", {128, 16, 0x34, 0x0C}},
    };
    const std::array<double, 3> load = {500.0, -250.0, 1200.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data = {};
        sim::PlateConfig config;
        config.adParams = c.adParams;
        config.load = sim::constantLoad(load);
        auto plate = openPlateWith(config);
        plate->Acquisition_start(300);
        // The polling tick and the acquisition loop read the frames until TestDone arrives or 10
        // virtual seconds pass.
        ASSERT_TRUE(loop.runUntil([&] { return data.test.has_value(); }, clock.now() + services::millis(10000)));

        EXPECT_EQ(data.test->samples, 300);
        for (std::int32_t s = 0; s < 300; ++s)
            for (int ch = 0; ch < 3; ++ch)  // within a few steps of the 20-bit resolution
                ASSERT_NEAR(data.test->forces(ch, s), load[ch], 0.02) << "sample " << s << ", channel " << ch;
        EXPECT_EQ(log.events.back(), "TestDone 300");
        for (const std::string& e : log.events)
            EXPECT_TRUE(e.starts_with("SampleIn") || e.starts_with("ForcesIn") || e == "TestDone 300") << e;
        EXPECT_FALSE(plate->get_AcquisitionON());
    }
}

// A data frame that came short (the stack delivered fewer bytes than a report) would carry zeros
// for the bytes that never came. Short of any byte of its samples or of its sequence number it is
// no sample: it is dropped, and the next frame's sequence number shows it lost, as the plate's
// own lost frames are (BufferOverRun). Short only in the bytes after the sequence number, which
// no frame uses, it is whole.
TEST_F(FrameProcessingTest, DataFrameThatCameShortIsNoSampleButALostFrame) {
    struct Case {
        const char* name;
        std::uint32_t received;
        bool dropped;
    };
    const Case cases[] = {
        {"short in unused bytes", 16, false}, {"down to its sequence number", 13, false},
        {"without its sequence number", 12, true}, {"without its third channel", 9, true},
        {"its code alone", 2, true},
    };
    const std::array<double, 3> load = {500.0, -250.0, 1200.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate acquisition loop reads through the mutating system calls, so every report the
        // plate object reads can be shortened.
        ReportMutatingSystemCalls reports{sys};
        AcquisitionLoop acquisitionsOverReports{reports, loop};
        int framesToCut = -1;  // from the open on: the tenth data frame of the run comes short
        reports.setMutator([&](const std::string&, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t) {
            // framesToCut stays -1 through the open, so nothing is cut then. Once set to 10, the
            // tenth data frame read is cut to c.received bytes.
            if (size > 1 && bytes[1] == 9 && framesToCut > 0 && --framesToCut == 0) size = c.received;
        });
        sim::PlateConfig config;
        config.load = sim::constantLoad(load);
        const std::string path = plug(config);
        ZEL_HID_PlateDevice plate(PlateEnvironment{reports, loop, acquisitionsOverReports});
        plate.advise(&log);
        plate.advise(&data);
        plate.put_DevicePathName(text::widen(path));
        data = {};
        log.clear();
        framesToCut = 10;
        plate.Acquisition_start(300);
        ASSERT_TRUE(loop.runUntil([&] { return data.test.has_value(); }, clock.now() + services::millis(10000)));

        // A dropped frame is no sample, so the run still completes with 300 samples of the load.
        EXPECT_EQ(data.test->samples, 300);
        for (std::int32_t s = 0; s < 300; ++s)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(data.test->forces(ch, s), load[ch], 0.02) << "sample " << s << ", channel " << ch;
        const auto overRuns =
            std::ranges::count_if(log.events, [](const std::string& e) { return e.starts_with("BufferOverRun"); });
        EXPECT_EQ(overRuns, c.dropped ? 1 : 0);
        EXPECT_EQ(PlateDeviceTestAccess::reader(plate).droppedFrames(), c.dropped ? 1u : 0u);
        // Every case received one short report, whether or not its frame was dropped.
        EXPECT_EQ(PlateDeviceTestAccess::reader(plate).shortReports(), 1u);
    }
}

TEST_F(FrameProcessingTest, ZeroingRunOnTheSimulatedPlateMeasuresTheBridgeOffsets) {
    sim::PlateConfig config;
    config.bridgeOffsetCounts = {1600, -3200, 480};
    auto plate = openPlateWith(config);
    plate->Acquire_Zero(50);
    ASSERT_TRUE(loop.runUntil([&] { return data.zero.has_value(); }, clock.now() + services::millis(10000)));
    EXPECT_EQ(data.zero->samples, 50);
    // The averages come out exactly equal to the offsets and the deviations zero, so every frame
    // carried the same counts.
    EXPECT_EQ(data.zero->average, (std::array<double, 3>{1600.0, -3200.0, 480.0}));
    EXPECT_EQ(data.zero->sd, (std::array<double, 3>{}));
    EXPECT_EQ(data.zero->rms, (std::array<double, 3>{}));
    EXPECT_FALSE(plate->get_AcquisitionON());
}

}  // namespace
}  // namespace ravurevare::testing
