// Polled mode: the plate holds its answers (replies, single frames) and lets one go per poll
// request; the frames of a running acquisition stream unpolled.

#include <gtest/gtest.h>

#include "plate_driver.h"

namespace ravurevare::sim {
namespace {

TEST(PolledMode, AReplyWaitsForAPollRequest) {
    PlateFirmware plate{PlateConfig{}};
    plate.receive(bytes("00 01 01"), 0);
    plate.receive(bytes("00 07"), 10'000);

    EXPECT_TRUE(plate.polled());
    EXPECT_EQ(plate.nextReportTime(), std::nullopt);
    EXPECT_TRUE(takeAll(plate, 1'000'000).empty());

    plate.receive(bytes("00 05"), 2'000'000);
    const auto received = takeAll(plate, 3'000'000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(hex(received[0].report), hex(bytes("00 03 02 01")));
    EXPECT_EQ(received[0].at, 2'000'000);
}

TEST(PolledMode, APollThatFindsNothingHeldLetsTheNextReportThroughWhenItComes) {
    PlateFirmware plate{PlateConfig{}};
    plate.receive(bytes("00 01 01"), 0);
    plate.receive(bytes("00 07"), 10'000);
    plate.receive(bytes("00 05"), 10'000);
    plate.receive(bytes("00 0A"), 20'000);

    const auto received = takeAll(plate, 1'000'000);
    ASSERT_EQ(received.size(), 1u);  // the serial-number reply waits for a poll of its own
    EXPECT_EQ(received[0].report[1], 3);
    EXPECT_EQ(received[0].at, 11'000);
}

TEST(PolledMode, SingleFramesAreReleasedOnePerPollAndAllAtOnceWhenPolledModeEnds) {
    PlateFirmware plate{PlateConfig{}};
    plate.receive(bytes("00 01 01"), 0);
    plate.receive(bytes("00 02 01"), 0);
    for (const Micros at : {0, 20'000, 40'000}) plate.receive(bytes("00 17"), at);  // frames 10 ms later
    plate.receive(bytes("00 05"), 55'000);
    plate.receive(bytes("00 01 00"), 100'000);

    const auto received = takeAll(plate, 120'000);
    std::vector<std::pair<int, Micros>> numberAndTime;
    for (const Received& frame : received) numberAndTime.emplace_back(frame.report[12], frame.at);
    const std::vector<std::pair<int, Micros>> expected = {{0, 55'000}, {1, 100'000}, {2, 100'000}};
    EXPECT_EQ(numberAndTime, expected);
    EXPECT_FALSE(plate.polled());
}

// The host reads a running acquisition without polling; only its replies wait for polls.
TEST(PolledMode, FramesOfARunningAcquisitionStreamWhileRepliesWaitForPolls) {
    PlateFirmware plate{PlateConfig{}};
    plate.receive(bytes("00 01 01"), 0);
    plate.receive(bytes("00 02 01"), 0);
    plate.receive(bytes("00 18 01 00 00"), 0);  // frames at 0, 10, 20 ... ms
    plate.receive(bytes("00 07"), 15'000);
    plate.receive(bytes("00 05"), 42'000);

    const auto received = takeAll(plate, 50'000);
    std::vector<std::pair<int, Micros>> codeAndTime;
    for (const Received& report : received) codeAndTime.emplace_back(report.report[1], report.at);
    const std::vector<std::pair<int, Micros>> expected = {{9, 0},      {9, 10'000}, {9, 20'000}, {9, 30'000},
                                                          {9, 40'000}, {3, 42'000}, {9, 50'000}};
    EXPECT_EQ(codeAndTime, expected);
}

}  // namespace
}  // namespace ravurevare::sim
