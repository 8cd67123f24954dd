// The switches that make the simulated plate misbehave.

#include <gtest/gtest.h>

#include "plate_driver.h"

namespace ravurevare::sim {
namespace {

TEST(PlateFaults, AWriteThatNeverCompletesNeverReachesTheFirmware) {
    PlateFirmware plate{PlateConfig{}};
    // Code 10 is listed, so acceptsWrite refuses it while code 7 still passes; receive on a
    // refused code leaves neither a count nor a reply.
    plate.faults().writesNeverComplete = {10};

    EXPECT_FALSE(plate.acceptsWrite(bytes("00 0A")));
    EXPECT_TRUE(plate.acceptsWrite(bytes("00 07")));
    plate.receive(bytes("00 0A"), 0);
    EXPECT_EQ(plate.commandCounts()[10], 0);
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);

    // The all-writes switch refuses every code, listed or not.
    plate.faults().allWritesNeverComplete = true;
    EXPECT_FALSE(plate.acceptsWrite(bytes("00 07")));
}

TEST(PlateFaults, ACommandWhoseReplyNeverComesIsStillCarriedOut) {
    PlateFirmware plate{PlateConfig{}};
    // Codes 10 and 23 (0x17, a single frame) are carried out but answer nothing, so only the
    // firmware version reply, code 3, comes back, while code 10 is still counted.
    plate.faults().repliesNeverCome = {10, 23};
    plate.receive(bytes("00 02 01"), 0);
    plate.receive(bytes("00 0A"), 0);
    plate.receive(bytes("00 17"), 0);
    plate.receive(bytes("00 07"), 0);

    const auto received = takeAll(plate, 1'000'000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].report[1], 3);
    EXPECT_EQ(plate.commandCounts()[10], 1);

    // The all-replies switch also silences the status request, code 27, which is still counted.
    plate.faults().allRepliesNeverCome = true;
    plate.receive(bytes("00 1B 00"), 2'000'000);
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
    EXPECT_EQ(plate.commandCounts()[27], 1);
}

// The stack asks sendsBy on every call and takes reports only when it says yes: a hung plate
// must still say yes, or the reports it loses would wait and reach the host after it recovers.
TEST(PlateFaults, AHungPlateLosesWhatItSendsAndSendsAgainOnceItRecovers) {
    PlateFirmware plate{PlateConfig{}};
    plate.receive(bytes("00 07"), 0);  // its reply goes out at 1000
    // The reply is already scheduled at 1000 us: nextReportTime hides it, sendsBy still says it is
    // due at 1000, takeAll then finds it lost, and sendsBy turns false afterwards.
    plate.faults().silent = true;
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
    EXPECT_FALSE(plate.sendsBy(999));
    EXPECT_TRUE(plate.sendsBy(1'000));
    EXPECT_TRUE(takeAll(plate, 1'000).empty());
    EXPECT_FALSE(plate.sendsBy(1'000'000));

    plate.receive(bytes("00 07"), 2'000);
    plate.faults().silent = false;
    // A request made while silent, at 2000 us, is answered normally at 3000 once the switch is
    // off.
    EXPECT_EQ(plate.nextReportTime(), 3'000);
    EXPECT_FALSE(plate.sendsBy(2'999));
    const auto received = takeAll(plate, 1'000'000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].at, 3'000);
}

TEST(PlateFaults, AWrongEchoAnswersForTheNextIndexOrChannel) {
    // Each reply is for the next index: element 2 answers as 3, element 15 wraps to 0, channel 3
    // of set 0 wraps to channel 0, whose zero is 7, and channel 1 of set 1 answers as channel 2,
    // whose default zero is -2.
    const std::pair<const char*, const char*> exchanges[] = {
        {"00 0B 02", "00 06 03 00 00 00 00"},
        {"00 0B 0F", "00 06 00 00 00 7A 44"},           // wraps to element 0 (1000.0)
        {"00 0C 00 03", "00 07 00 00 07 00 00 00"},     // wraps to channel 0 of the current set
        {"00 0C 01 01", "00 07 01 02 FE FF FF FF"},
    };
    PlateConfig config;
    config.zero = {7, 0, 0, 9};
    config.zeroDefault = {0, 0, -2, 0};
    PlateFirmware plate(config);
    plate.faults().wrongEcho = true;
    Micros t = 0;
    for (const auto& [request, reply] : exchanges) {
        SCOPED_TRACE(request);
        plate.receive(bytes(request), t);
        // Each request gets its own millisecond, so every takeAll holds exactly that request's
        // reply.
        t += 1'000;
        const auto received = takeAll(plate, t);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(hex(received[0].report), hex(bytes(reply)));
    }
}

TEST(PlateFaults, ForeignReportsGoOutJustBeforeTheReply) {
    struct Case {
        const char* request;
        std::vector<const char*> reports;  // all at the reply's time
        Micros at;
    };
    // Two copies of a foreign report precede each reply at its time: the encoder reply, or the
    // USB-frame reply when the request is the encoder's own; the encoder reset answers nothing and
    // so brings no foreign reports.
    const Case cases[] = {
        {"00 07", {"00 0A 34 12", "00 0A 34 12", "00 03 02 01"}, 1'000},
        // The encoder's own reply is preceded by USB-frame replies: another code.
        {"00 19", {"00 02 01 00", "00 02 01 00", "00 0A 34 12"}, 1'000},
        {"00 17", {"00 0A 34 12", "00 0A 34 12", "00 09 03"}, 10'000},
        {"00 1A 01", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        PlateConfig config;
        config.encoderCount = 0x1234;
        PlateFirmware plate(config);
        plate.faults().foreignReportsBeforeReply = 2;
        plate.receive(bytes(c.request), 0);

        const auto received = takeAll(plate, 1'000'000);
        ASSERT_EQ(received.size(), c.reports.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(hex(received[i].report), hex(bytes(c.reports[i])));
            EXPECT_EQ(received[i].at, c.at);
        }
    }
}

TEST(PlateFaults, BlankSerialMemoryReadsAsErasedBytes) {
    PlateConfig config;
    // The serial memory reads as all FF, so the reply carries none of the configured serial
    // number.
    config.blankSerialMemory = true;
    PlateFirmware plate(config);
    plate.receive(bytes("00 0A"), 0);

    const auto received = takeAll(plate, 1'000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(hex(received[0].report),
              hex(bytes("00 05 FF FF FF FF FF FF FF FF FF FF FF FF FF FF")));
}

TEST(PlateFaults, NanElementsAreStoredAsNanAndTheOthersAsConfigured) {
    PlateConfig config;
    // Element 5 comes back with a NaN bit pattern while element 0 keeps its configured 1000.0;
    // both requests at 0 are answered at 1000 in the order sent.
    config.nanCalibrationElements = {5};
    PlateFirmware plate(config);
    plate.receive(bytes("00 0B 05"), 0);
    plate.receive(bytes("00 0B 00"), 0);

    const auto received = takeAll(plate, 1'000);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(hex(received[0].report), hex(bytes("00 06 05 00 00 C0 7F")));
    EXPECT_EQ(hex(received[1].report), hex(bytes("00 06 00 00 00 7A 44")));
}

}  // namespace
}  // namespace ravurevare::sim
