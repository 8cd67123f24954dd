// The records kept in the plate's memory: the report layouts of their reads and writes, the
// choice of zero protocol, and what blank, odd or missing replies leave in the plate object.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plate/plate_fixture.h"
#include "sim/eeprom_layout.h"
#include "support/report_mutating_system_calls.h"

namespace ravurevare::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;
using Access = PlateDeviceTestAccess;
using Bytes = std::vector<std::uint8_t>;
using std::string_literals::operator""s;

// A whole 17-byte report: the bytes given, then zeros.
Bytes report(std::initializer_list<std::uint8_t> leading) {
    Bytes bytes(leading);
    bytes.resize(17, 0);
    return bytes;
}

// A record read as the tests compare it: command code, then report bytes 2 and 3.
using Read = std::array<int, 3>;

class PlateRecordsTest : public PlateFixture {
protected:
    // Plugs a plate, sets its faults, then opens and initialises it.
    std::unique_ptr<ZEL_HID_PlateDevice> openFaulty(sim::PlateConfig config,
                                                    const std::function<void(sim::PlateFaults&)>& setFaults) {
        const std::string path = plug(std::move(config));
        setFaults(firmware(path).faults());
        auto plate = makePlate();
        plate->put_DevicePathName(text::widen(path));
        return plate;
    }

    sim::PlateFirmware& firmwareOf(const ZEL_HID_PlateDevice& plate) {
        return firmware(text::narrow(plate.get_DevicePathName()));
    }

    // The record reads sent (codes 7 to 13), in order.
    std::vector<Read> recordReads() const {
        std::vector<Read> reads;
        for (const Bytes& r : reportsSent())
            if (r[1] >= 7 && r[1] <= 13) reads.push_back({r[1], r[2], r[3]});
        return reads;
    }

    std::vector<Bytes> reportsReceived() const {
        std::vector<Bytes> reports;
        for (const auto& t : traffic)
            if (t.direction == sim::Direction::FromPlate) reports.push_back(t.bytes);
        return reports;
    }

    std::vector<std::int32_t> zeroSet(const ZEL_HID_PlateDevice& plate, bool Default) {
        const auto set = plate.get_Zero(Default);
        return {set.elements().begin(), set.elements().end()};
    }
};

TEST_F(PlateRecordsTest, InitialisationFillsEveryImageFromThePlate) {
    sim::PlateConfig config;
    config.firmwareMajor = 3;
    config.firmwareMinor = 7;
    config.serialNumber = u"PL-4711";
    config.adParams = {100, 8, 0xE8, 0x03};  // decimation 1000
    config.adParamsDefault = {255, 16, 0x34, 0x0C};
    config.zero = {10, -20, 30, -40};
    config.zeroDefault = {1, 2, 3, 4};
    auto plate = openPlate(config);

    EXPECT_TRUE(plate->get_DeviceIsInitialized());
    EXPECT_EQ(plate->get_FirmwareVersionMajor(), 3);
    EXPECT_EQ(plate->get_FirmwareVersionMinor(), 7);
    EXPECT_EQ(plate->get_SerialNumber(), u"PL-4711");
    EXPECT_EQ(plate->get_AD_TurboMode(false), 8);
    EXPECT_EQ(plate->get_AD_Decimation(false), 1000);
    EXPECT_EQ(plate->get_AD_TurboMode(true), 16);
    // The decimation is read low byte first: 0x34 + 0x0C * 256 = 52 + 3072 = 3124. The current
    // record above gives 1000 the same way.
    EXPECT_EQ(plate->get_AD_Decimation(true), 3124);
    // The excitation byte is scaled against 5 V full scale, so 100 gives 100 * 5 / 255, about 1.96
    // V.
    EXPECT_FLOAT_EQ(plate->get_AD_VExcitation(false), 100 * 5.0f / 255);
    EXPECT_EQ(zeroSet(*plate, false), (std::vector<std::int32_t>{10, -20, 30, -40}));
    EXPECT_EQ(zeroSet(*plate, true), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(PlateRecordsTest, CalibrationElementIsReadByItsIndex) {
    sim::PlateConfig config;
    // Elements are indexed Row * 4 + Col, so (2, 1) is index 9.
    config.calibration[9] = 1.0f;  // element (2, 1)
    auto plate = openPlate(config);

    // The code 0x0B request carries the element index in byte 2. The reply below has code 0x06,
    // echoes that index in byte 2, and puts the float's four bytes after byte 3.
    EXPECT_THAT(reportsSent(), Contains(report({0x00, 0x0B, 0x09})));
    EXPECT_THAT(reportsReceived(), Contains(report({0x00, 0x06, 0x09, 0x00, 0x00, 0x80, 0x3F})));
    EXPECT_EQ(plate->get_CalibMatElem(2, 1), 1.0f);
}

TEST_F(PlateRecordsTest, WritesGoOutInTheirReportLayout) {
    struct Case {
        const char* name;
        std::uint8_t firmwareMajor;
        std::function<void(ZEL_HID_PlateDevice&)> write;
        Bytes expected;
    };
    // A per-element zero write carries the set flag, the channel and a 32-bit value low byte
    // first, so -5 goes out as FB FF FF FF. The packed form carries the set flag and then three
    // bytes per channel, so -1 keeps only FF FF FF.
    const Case cases[] = {
        {"calibration element (2, 1) = 1.0", 2,
         [](ZEL_HID_PlateDevice& p) { Access::CMD_SetCalibMatElem(p, 2, 1, 1.0f); },
         report({0x00, 0x0F, 0x09, 0x00, 0x00, 0x80, 0x3F})},
        {"zero element -5, channel 1, default set", 2,
         [](ZEL_HID_PlateDevice& p) { Access::CMD_SetZeroElem(p, -5, 1, true); },
         report({0x00, 0x10, 0x01, 0x01, 0xFB, 0xFF, 0xFF, 0xFF})},
        {"packed current zero set 1, 2, 3, -1", 1,
         [](ZEL_HID_PlateDevice& p) { Access::CMD_SetZero(p, BoundedArray<std::int32_t>{1, 2, 3, -1}, false); },
         report({0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF})},
        {"packed set from a short array with lower bound 5", 1,
         [](ZEL_HID_PlateDevice& p) {
             // Only two values are given and the lower bound does not shift them: 7 and 8 fill the
             // first two channels, and the missing channels go out as zero bytes.
             Access::CMD_SetZero(p, BoundedArray<std::int32_t>::fromSpan(std::vector<std::int32_t>{7, 8}, 5), true);
         },
         report({0x00, 0x10, 0x01, 0x07, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"current converter record 255, turbo 16, decimation 3124", 2,
         [](ZEL_HID_PlateDevice& p) { Access::CMD_SetADParams(p, ByteArray{255, 16, 0x34, 0x0C}, false); },
         report({0x00, 0x11, 0x00, 0xFF, 0x10, 0x34, 0x0C})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PlateConfig config;
        config.firmwareMajor = c.firmwareMajor;
        auto plate = openPlate(config);
        // The initialisation traffic is dropped so that front() is the write under test.
        clearTraffic();
        c.write(*plate);
        // ASSERT ends this case before front() is taken from an empty list.
        ASSERT_FALSE(reportsSent().empty());
        EXPECT_EQ(reportsSent().front(), c.expected);
    }
}

TEST_F(PlateRecordsTest, ZeroProtocolFollowsTheCachedFirmwareVersion) {
    // Firmware 1 reads each set with one code 12 request, with the set in byte 2 and byte 3 left
    // at 0.
    const std::vector<Read> packed = {{12, 0, 0}, {12, 1, 0}};
    std::vector<Read> perElement;
    // Firmware 2 asks for every channel of set 0 and then every channel of set 1.
    for (int set = 0; set <= 1; ++set)
        for (int ch = 0; ch < 4; ++ch) perElement.push_back({12, set, ch});

    const auto healthy = [](sim::PlateFaults&) {};
    struct Case {
        const char* name;
        std::uint8_t firmwareMajor;
        std::function<void(sim::PlateFaults&)> setFaults;
        std::vector<Read> zeroReads;
    };
    // With code 7 never answered, the cached major version stays 0, which picks the packed
    // protocol even though the plate runs firmware 2. A wrong echo on firmware 2 still leaves all
    // eight channel requests sent.
    const Case cases[] = {
        {"firmware 1: one packed request per set", 1, healthy, packed},
        {"firmware 2: four requests per set, channels in order", 2, healthy, perElement},
        {"firmware 2: every channel is asked even when the others fail", 2,
         [](sim::PlateFaults& f) { f.wrongEcho = true; }, perElement},
        {"firmware version never read counts as 0", 2, [](sim::PlateFaults& f) { f.repliesNeverCome = {7}; },
         packed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PlateConfig config;
        config.firmwareMajor = c.firmwareMajor;
        // Traffic is cleared before opening because the reads under test are the initialisation's
        // own.
        clearTraffic();
        auto plate = openFaulty(config, c.setFaults);

        // The expected order is code 7, code 10, sixteen code 11 reads by index, the zero reads,
        // then code 13 for sets 0 and 1.
        std::vector<Read> expected = {{7, 0, 0}, {10, 0, 0}};
        for (int index = 0; index < 16; ++index) expected.push_back({11, index, 0});
        expected.insert(expected.end(), c.zeroReads.begin(), c.zeroReads.end());
        expected.push_back({13, 0, 0});
        expected.push_back({13, 1, 0});
        EXPECT_EQ(recordReads(), expected);
    }
}

TEST_F(PlateRecordsTest, ZeroSetsReadBackAsEachProtocolCarriesThem) {
    struct Case {
        const char* name;
        std::uint8_t firmwareMajor;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"packed: 24 bits, unsigned", 1, {16777215, 5, 0x123456, 0}},
        {"per element: 32 bits, signed", 2, {-1, 5, 0x123456, -0x1000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PlateConfig config;
        config.firmwareMajor = c.firmwareMajor;
        config.zero = {-1, 5, 0x123456, -0x1000000};
        // The default set holds small positive values that both protocols carry unchanged.
        config.zeroDefault = {4, 3, 2, 1};
        auto plate = openPlate(config);

        EXPECT_TRUE(plate->get_DeviceIsInitialized());
        EXPECT_EQ(zeroSet(*plate, false), c.expected);
        EXPECT_EQ(zeroSet(*plate, true), (std::vector<std::int32_t>{4, 3, 2, 1}));
    }
}

TEST_F(PlateRecordsTest, CalibrationReplyForAnotherElementIsIgnored) {
    sim::PlateConfig config;
    config.firmwareMajor = 1;  // packed zero reads carry no echo, so only the matrix is affected
    // The wrong echo makes each calibration reply name another index, so no element is taken.
    auto plate = openFaulty(config, [](sim::PlateFaults& f) { f.wrongEcho = true; });

    // 1 + 1 + 16 + 2 packed + 2 = 22: every read is still sent. Each mismatched reply counts as a
    // reply, so no ReadTimeout is logged below.
    EXPECT_EQ(recordReads().size(), 22u);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(plate->get_CalibMatElem(row, col), 0.0f);
    // The matrix never counts as read, so initialisation stays incomplete.
    EXPECT_FALSE(plate->get_DeviceIsInitialized());
    EXPECT_EQ(log.count("ReadTimeout"), 0);
}

TEST_F(PlateRecordsTest, MatrixCountsAsReadOnlyOnceAllSixteenElementsCame) {
    sim::PlateConfig config;
    config.firmwareMajor = 1;
    config.calibration[9] = 1.0f;
    auto plate = openFaulty(config, [](sim::PlateFaults& f) { f.wrongEcho = true; });
    // The echo is fixed after opening so that the later reads match.
    firmwareOf(*plate).faults().wrongEcho = false;

    // A single element read fills that element but does not mark the matrix as read.
    Access::CMD_GetCalibMatElem(*plate, 2, 1);
    EXPECT_EQ(plate->get_CalibMatElem(2, 1), 1.0f);
    EXPECT_FALSE(plate->get_DeviceIsInitialized());

    // Only a read of all sixteen elements completes the matrix. The device then counts as
    // initialised because the other records were read during open.
    Access::CMD_GetCalibMat(*plate);
    EXPECT_TRUE(plate->get_DeviceIsInitialized());
}

TEST_F(PlateRecordsTest, ZeroReplyForAnotherChannelIsIgnored) {
    sim::PlateConfig config;
    config.zero = {10, -20, 30, -40};
    auto plate = openPlate(config);
    // The echo is broken only after initialisation, so the cached set is known.
    firmwareOf(*plate).faults().wrongEcho = true;

    // The mismatched channel makes the read return false and keeps -20 from initialisation.
    EXPECT_FALSE(Access::CMD_GetZeroElem(*plate, 1, false));
    EXPECT_EQ(plate->get_ZeroElem(1), -20);
    // A failed explicit read does not undo the initialised state.
    EXPECT_TRUE(plate->get_DeviceIsInitialized());
}

TEST_F(PlateRecordsTest, RowsOneAndTwoAreNegatedOnlyWhenBothMarkersAreNegative) {
    struct Case {
        const char* name;
        float element10;
        float element11;
        std::set<int> negated;  // element indices Row * 4 + Col
    };
    // Indices 4 to 6 and 8 to 10 are (1, 0)-(1, 2) and (2, 0)-(2, 2), so column 3 keeps its sign.
    // A zero marker is not negative, so that case changes nothing.
    const Case cases[] = {
        {"(1, 0) and (1, 1) negative", -2.0f, -3.0f, {4, 5, 6, 8, 9, 10}},
        {"only (1, 0) negative", -2.0f, 3.0f, {}},
        {"only (1, 1) negative", 2.0f, -3.0f, {}},
        {"(1, 0) zero", 0.0f, -3.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PlateConfig config;
        // The values i + 1 make every element distinct and positive, so a sign flip shows on
        // exactly the expected indices.
        for (int i = 0; i < 16; ++i) config.calibration[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        config.calibration[4] = c.element10;
        config.calibration[5] = c.element11;
        clearTraffic();
        auto plate = openPlate(config);

        for (int i = 0; i < 16; ++i) {
            const float stored = config.calibration[static_cast<std::size_t>(i)];
            EXPECT_EQ(plate->get_CalibMatElem(i / 4, i % 4), c.negated.contains(i) ? -stored : stored)
                << "element " << i;
        }
        // No code 15 write is sent: the negation changes only the image, never the plate's memory.
        EXPECT_THAT(commandsSent(), Not(Contains(15)));
    }
}

TEST_F(PlateRecordsTest, NaNElementBecomesZeroInTheImageOnly) {
    sim::PlateConfig config;
    // Indices 0 and 7 are (0, 0) and (1, 3).
    config.nanCalibrationElements = {0, 7};
    auto plate = openPlate(config);

    EXPECT_EQ(plate->get_CalibMatElem(0, 0), 0.0f);
    EXPECT_EQ(plate->get_CalibMatElem(1, 3), 0.0f);
    EXPECT_EQ(plate->get_CalibMatElem(1, 1), 1000.0f);
    EXPECT_TRUE(plate->get_DeviceIsInitialized());

    EXPECT_THAT(commandsSent(), Not(Contains(15)));
    // A lone element read after initialisation stores the plate's NaN as it is; zeroing happens
    // only in the initialisation's matrix read.
    Access::CMD_GetCalibMatElem(*plate, 1, 3);
    EXPECT_TRUE(std::isnan(plate->get_CalibMatElem(1, 3))) << "the plate still holds NaN";
}

TEST_F(PlateRecordsTest, SerialNumberReads) {
    struct Case {
        const char* name;
        std::u16string stored;
        bool blankMemory;
        std::u16string expected;
    };
    // The text is read as UTF-16 low byte first and ends at zero bytes. One 0xFF byte anywhere,
    // such as the low byte of U+00FF, blanks the whole result just as all-blank memory does.
    const Case cases[] = {
        {"seven characters", u"SIM0001", false, u"SIM0001"},
        {"four letters, then zero bytes", u"ABCD", false, u"ABCD"},
        {"blank memory, all 0xFF", u"", true, u""},
        {"a single 0xFF byte (the low byte of U+00FF)", u"AB\u00FFD", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PlateConfig config;
        config.serialNumber = c.stored;
        config.blankSerialMemory = c.blankMemory;
        auto plate = openPlate(config);

        EXPECT_EQ(plate->get_SerialNumber(), c.expected);
        // Even a blanked result counts as a completed read.
        EXPECT_TRUE(plate->get_DeviceIsInitialized()) << "the serial number counts as read";
    }
}

TEST_F(PlateRecordsTest, SerialNumberWriteSendsFifteenBytesAndCachesWhatReadsBack) {
    struct Case {
        const char* name;
        std::u16string value;
        Bytes storage;  // report bytes 2 to 16
        std::u16string cached;
    };
    // Spaces are trimmed first. The 15 bytes then hold seven UTF-16 units and the low byte of an
    // eighth, so 'H' is cut to one byte and the cache keeps "ABCDEFG". Text after a NUL is still
    // sent but is not cached, and all spaces trim to fifteen zeros.
    const Case cases[] = {
        {"ten characters between spaces: seven and the low byte of the eighth", u"  ABCDEFGHIJ  ",
         {'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'G', 0, 'H'}, u"ABCDEFG"},
        {"two characters, zero padded", u"AB", {'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, u"AB"},
        {"text ends at a NUL", u"AB\0CD"s, {'A', 0, 'B', 0, 0, 0, 'C', 0, 'D', 0, 0, 0, 0, 0, 0}, u"AB"},
        {"all spaces clears the record", u"   ", Bytes(15, 0), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plate = openPlate();
        clearTraffic();
        Access::CMD_SetSerialNumber(*plate, c.value);

        Bytes expected = {0x00, 0x0E};
        expected.insert(expected.end(), c.storage.begin(), c.storage.end());
        // Exactly one report is sent: the write sends no read-back request.
        EXPECT_EQ(reportsSent(), std::vector<Bytes>{expected});
        EXPECT_EQ(plate->get_SerialNumber(), c.cached);

        // Reading back from the plate gives the cached text, so the cache matches what the plate
        // stores.
        Access::CMD_GetSerialNumber(*plate);
        EXPECT_EQ(plate->get_SerialNumber(), c.cached) << "the plate gives back what was cached";
    }
}

TEST_F(PlateRecordsTest, SerialNumberReadThatFails) {
    struct Case {
        const char* name;
        std::function<void(sim::PlateFaults&)> setFaults;
        std::u16string serial;
        const char* event;
    };
    // A write that cannot go out caches "TIMEOUT OCCURRED", while a reply that never comes leaves
    // the text empty. Either way one event is logged and initialisation stays incomplete.
    const Case cases[] = {
        {"its request cannot be written", [](sim::PlateFaults& f) { f.writesNeverComplete = {10}; },
         u"TIMEOUT OCCURRED", "WriteTimeout"},
        {"no request can be written at all", [](sim::PlateFaults& f) { f.allWritesNeverComplete = true; },
         u"TIMEOUT OCCURRED", "WriteTimeout"},
        {"its reply never comes", [](sim::PlateFaults& f) { f.repliesNeverCome = {10}; }, u"", "ReadTimeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case so that the count covers only this open.
        log.clear();
        auto plate = openFaulty({}, c.setFaults);

        EXPECT_EQ(plate->get_SerialNumber(), c.serial);
        EXPECT_EQ(log.count(c.event), 1);
        EXPECT_FALSE(plate->get_DeviceIsInitialized());
    }
}

TEST_F(PlateRecordsTest, ConverterWriteIsFollowedBySelfCalibrationOnlyWhenItGoesOut) {
    struct Case {
        const char* name;
        std::set<std::uint8_t> stuckCodes;
        std::vector<int> sent;
        int writeTimeouts;
    };
    const Case cases[] = {
        {"write succeeds", {}, {17, 18}, 0},
        {"write fails", {17}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plate = openPlate();
        // The faults are set after opening so that initialisation runs normally.
        firmwareOf(*plate).faults().writesNeverComplete = c.stuckCodes;
        clearTraffic();
        log.clear();
        Access::CMD_SetADParams(*plate, ByteArray{200, 8, 0xE8, 0x03}, true);

        EXPECT_EQ(commandsSent(), c.sent);
        EXPECT_EQ(log.count("WriteTimeout"), c.writeTimeouts);
    }
}

// A reply that lost bytes on its way up (the stack delivered it short) is no reply: the zeros in
// place of its missing bytes are not the plate's values. A converter record taken from one
// ({5 V, turbo 0, decimation 0}) would go back over the plate's own record with the power-on
// ramp of the same open, and the rate getter would then store the slowest rate there.
TEST_F(PlateRecordsTest, ReplyThatCameShortIsNoReply) {
    // The acquisition loop is built over the mutating layer so that every read the plate makes
    // passes through the mutator.
    ReportMutatingSystemCalls reports{sys};
    AcquisitionLoop acquisitionsOverReports{reports, loop};
    // The mutator sees each report on its way up, and lowering size shortens the reply that is
    // delivered.
    reports.setMutator([](const std::string&, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t) {
        // The current converter record's reply, down to its code, set flag and excitation.
        if (size > 2 && bytes[1] == 8 && bytes[2] == 0) size = 4;
    });
    const sim::PlateConfig config;
    const std::string path = plug(config);
    ZEL_HID_PlateDevice plate(PlateEnvironment{reports, loop, acquisitionsOverReports});
    plate.advise(&log);
    plate.put_DevicePathName(text::widen(path));
    // The short reply counts as missing: one ReadTimeout is logged and initialisation stays
    // incomplete.
    EXPECT_FALSE(plate.get_DeviceIsInitialized());
    EXPECT_EQ(log.count("ReadTimeout"), 1);
    (void)plate.get_AD_Frequency();
    const auto& eeprom = firmware(path).eeprom();
    // The plate's current converter record still holds the configured bytes, so nothing from the
    // short reply reached it.
    EXPECT_TRUE(std::equal(config.adParams.begin(), config.adParams.end(), eeprom.begin() + sim::eeprom::kConverterCurrent));
}

TEST_F(PlateRecordsTest, ClosedPlateLeavesItsSerialNumberAlone) {
    // No path is set, so the plate is never opened.
    auto plate = makePlate();
    Access::CMD_GetSerialNumber(*plate);
    Access::CMD_SetSerialNumber(*plate, u"ABC");

    EXPECT_EQ(plate->get_SerialNumber(), u"");
    // Neither call sends a report or raises an event.
    EXPECT_TRUE(traffic.empty());
    EXPECT_TRUE(log.events.empty());
}

}  // namespace
}  // namespace ravurevare::testing
