// The command channel on a simulated plate: report framing, the once-only timeout events, the
// raw EEPROM commands, analog power and polled mode.

#include <gtest/gtest.h>

#include <limits>

#include "plate_fixture.h"
#include "sim/eeprom_layout.h"

namespace ravurevare::testing {
namespace {

constexpr int kPollRequest = 5;
constexpr int kEEPROMRead = 8;
constexpr int kEEPROMWrite = 9;

class PlateCommandsTest : public PlateFixture {
protected:
    // Same opening as the acquisition tests: plug, create and open, then forget the initialisation
    // traffic and events.
    void SetUp() override {
        path = plug();
        plate = makePlate();
        plate->put_DevicePathName(text::widen(path));
        clearTraffic();
        log.clear();
    }

    // Selects reports by byte 1, the command code, in the order they were sent.
    std::vector<std::vector<std::uint8_t>> reportsWithCode(int code) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& r : reportsSent())
            if (r[1] == code) out.push_back(r);
        return out;
    }

    std::string path;
    std::unique_ptr<ZEL_HID_PlateDevice> plate;
};

TEST_F(PlateCommandsTest, ShortCommandClearsThePayloadThePreviousOneLeft) {
    // ByteArray bounds are inclusive, so 0..11 makes twelve bytes of 0xAB. The synchronisation
    // report that follows must carry zeros where that payload was.
    ByteArray data(0, 11);
    for (auto& b : data.elements()) b = 0xAB;
    plate->CMD_EEPROMWrite(0x300, data);
    plate->CMD_ADSync();
    const auto sent = reportsSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::vector<std::uint8_t>{0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PlateCommandsTest, WriteTimeoutIsRaisedOncePerRunOfFailures) {
    // Code 4 writes never complete. Two failures in a row raise one WriteTimeout, and the
    // successful write after them lets the next failure raise another.
    firmware(path).faults().writesNeverComplete = {4};  // converter synchronisation
    plate->CMD_ADSync();
    plate->CMD_ADSync();
    EXPECT_EQ(log.count("WriteTimeout"), 1);
    plate->put_AD_Sleep(true);  // a write that gets through re-arms the event
    plate->CMD_ADSync();
    EXPECT_EQ(log.count("WriteTimeout"), 2);
}

TEST_F(PlateCommandsTest, EEPROMReadAsksOncePerThirteenBytes) {
    auto& eeprom = firmware(path).eeprom();
    for (std::size_t i = 0; i < 40; ++i) eeprom[0x200 + i] = static_cast<std::uint8_t>(i + 1);
    const struct {
        std::int32_t address;
        std::int16_t bytes;
        int requests;
    } cases[] = {{0x200, 13, 1}, {0x200, 14, 2}, {0x200, 26, 2}, {0x200, 27, 3}};
    for (const auto& c : cases) {
        clearTraffic();
        ByteArray data;
        plate->CMD_EEPROMRead(c.address, c.bytes, data);
        EXPECT_EQ(static_cast<int>(reportsWithCode(kEEPROMRead).size()), c.requests) << c.bytes << " bytes";
        ASSERT_EQ(data.count(), c.bytes);
        for (std::int32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(data[i], i + 1) << c.bytes << " bytes, byte " << i;
    }
}

TEST_F(PlateCommandsTest, EEPROMReadOutsideTheAddressRangeSendsNothing) {
    ByteArray data;
    // An address past the range sends nothing but still dimensions the array to 5 zeroed bytes. A
    // count of 0 leaves it undimensioned.
    plate->CMD_EEPROMRead(70'000, 5, data);
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_EQ(data, (ByteArray{0, 0, 0, 0, 0}));

    plate->CMD_EEPROMRead(0, 0, data);
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_FALSE(data.isDimensioned());
}

TEST_F(PlateCommandsTest, EEPROMReadAsksAgainForAStaleChunkAndFailsWhenThePlateNeverMovesOn) {
    auto& eeprom = firmware(path).eeprom();
    for (std::size_t i = 0; i < 40; ++i) eeprom[i] = static_cast<std::uint8_t>(i + 1);

    // Two late replies of earlier reads: the second chunk is asked for three times, then read.
    firmware(path).faults().staleEepromReplies = 2;
    ByteArray data;
    // The read covers chunks at 13 and 26. The two stale replies cost the second chunk two extra
    // requests, making four in all, with no event raised.
    plate->CMD_EEPROMRead(13, 26, data);
    EXPECT_EQ(reportsWithCode(kEEPROMRead).size(), 4u);
    ASSERT_EQ(data.count(), 26);
    for (std::int32_t i = 0; i < 26; ++i) EXPECT_EQ(data[i], 14 + i) << "byte " << i;
    EXPECT_TRUE(log.events.empty());

    // A plate that keeps naming address 0: after a few more tries the read ends as failed.
    clearTraffic();
    firmware(path).faults().eepromReplyAddress = 0;
    // The first chunk, at address 0, reads correctly. The chunk at 13 is asked for four times
    // before one ReadTimeout, and the array still has 40 elements.
    plate->CMD_EEPROMRead(0, 40, data);
    EXPECT_EQ(reportsWithCode(kEEPROMRead).size(), 5u);  // 0, then 13 four times
    EXPECT_EQ(log.events, (std::vector<std::string>{"ReadTimeout"}));
    EXPECT_EQ(data.count(), 40);
}

TEST_F(PlateCommandsTest, EEPROMWriteSendsTwelveBytesPerReport) {
    ByteArray data(0, 24);
    for (std::int32_t i = 0; i < 25; ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
    plate->CMD_EEPROMWrite(0x300, data);
    const auto writes = reportsWithCode(kEEPROMWrite);
    ASSERT_EQ(writes.size(), 3u);
    const int counts[] = {12, 12, 1};
    for (std::size_t w = 0; w < 3; ++w) {
        // Each report holds its address in bytes 2 and 3, low byte first, and the byte count in
        // byte 4. 25 bytes split as 12, 12 and 1 at 0x300, 0x30C and 0x318.
        EXPECT_EQ(writes[w][2] | (writes[w][3] << 8), 0x300 + 12 * static_cast<int>(w));
        EXPECT_EQ(writes[w][4], counts[w]);
    }
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(firmware(path).eeprom()[0x300 + i], 0x40 + i);

    clearTraffic();
    ByteArray empty;
    plate->CMD_EEPROMWrite(0x300, empty);
    EXPECT_TRUE(commandsSent().empty());
}

TEST_F(PlateCommandsTest, EEPROMWriteOfAnArrayEndingAtTheTopOfTheIndexRangeEnds) {
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    int reports = 0;
    bus.setObserver([&](sim::Micros, sim::Direction direction, const std::string&, const std::uint8_t*, std::size_t) {
        // A write loop that never ends is stopped by failing its writes, instead of stalling the suite.
        if (direction == sim::Direction::ToPlate && ++reports == 10)
            firmware(path).faults().allWritesNeverComplete = true;
    });
    // The array's upper bound is the largest int32 index, so the write loop must stop without its
    // index overflowing. Three reports, not ten, show that it did.
    ByteArray data(kTop - 24, kTop);
    for (std::int32_t i = 0; i < 25; ++i) data[kTop - 24 + i] = static_cast<std::uint8_t>(0x40 + i);
    plate->CMD_EEPROMWrite(0x300, data);
    bus.setObserver({});
    EXPECT_EQ(reports, 3);
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(firmware(path).eeprom()[0x300 + i], 0x40 + i);
}

TEST_F(PlateCommandsTest, PowerOnThatCannotBeWrittenKeepsTheExcitationAndNoKeepAlive) {
    plate->put_AnalogPowerON(false);
    // The power-on write (code 2) fails. The excitation keeps its 5 V, and five seconds of the
    // message loop send no keep-alive.
    firmware(path).faults().writesNeverComplete = {2};
    plate->put_AnalogPowerON(true);
    EXPECT_EQ(plate->get_AD_VExcitation(), 5.0f);
    EXPECT_EQ(log.count("WriteTimeout"), 1);
    clearTraffic();
    loop.runFor(services::millis(5'000));
    EXPECT_TRUE(commandsSent().empty());

    // The plate kept its excitation too: the next power-on ramps up to it.
    firmware(path).faults().writesNeverComplete.clear();
    // Reopening with the writes working powers the analog side on again at the same excitation.
    plate->put_DevicePathName(true, text::widen(path));
    EXPECT_EQ(plate->get_AD_VExcitation(), 5.0f);
    EXPECT_TRUE(firmware(path).analogPowerOn());
}

TEST_F(PlateCommandsTest, PolledModeAsksBeforeEveryRead) {
    plate->put_DeviceIsPolled(true);
    firmware(path).faults().foreignReportsBeforeReply = 2;
    clearTraffic();
    plate->CMD_GetUSBFrame();
    // Two reports of another code come first: each read, theirs too, is preceded by a poll.
    EXPECT_EQ(commandsSent(), (std::vector<int>{6, kPollRequest, kPollRequest, kPollRequest}));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PlateCommandsTest, USBFrameIsNotAskedForWhileAcquiring) {
    plate->Acquisition_start();
    clearTraffic();
    // While acquiring, the frame number is not asked for, and the call returns 0.
    EXPECT_EQ(plate->CMD_GetUSBFrame(), 0);
    EXPECT_TRUE(commandsSent().empty());
}

}  // namespace
}  // namespace ravurevare::testing
