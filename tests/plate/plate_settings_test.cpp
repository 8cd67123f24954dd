// Calibration and converter settings on a simulated plate: the host's argument errors, the
// images the lets keep, and exactly which records go to the plate.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "plate_fixture.h"
#include "sim/eeprom_layout.h"
#include "common/component_error.h"

namespace ravurevare::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 17-byte output report: the given leading bytes, zeros after them.
Bytes report(std::initializer_list<std::uint8_t> leading) {
    Bytes bytes(leading);
    bytes.resize(17, 0);
    return bytes;
}

// A converter-record write (set flag, the four record bytes) and the self-calibration after it.
std::vector<Bytes> recordWrite(std::uint8_t setFlag, std::array<std::uint8_t, 4> record) {
    return {report({0x00, 0x11, setFlag, record[0], record[1], record[2], record[3]}), report({0x00, 0x12})};
}

ComponentError errorFrom(const std::function<void()>& call) {
    try {
        call();
    } catch (const ComponentError& error) {
        return error;
    }
    ADD_FAILURE() << "no error raised";
    return ComponentError(0, "");
}

void expectError(const std::function<void()>& call, std::int32_t number, const std::string& description) {
    const ComponentError error = errorFrom(call);
    EXPECT_EQ(error.number(), number);
    EXPECT_EQ(error.source(), kErrorSource);
    EXPECT_EQ(error.description(), description);
}

// The converter record: excitation code, turbo mode, decimation low and high byte.
sim::PlateConfig withConverterRecord(std::array<std::uint8_t, 4> record) {
    sim::PlateConfig config;
    config.adParams = record;
    return config;
}

class SettingsTest : public PlateFixture {
protected:
    // A plate object opened on `path` while the plate answered no request; it answers again from
    // now on, and nothing has been sent since.
    std::unique_ptr<ZEL_HID_PlateDevice> openWhileRepliesWereLost(const std::string& path) {
        firmware(path).faults().allRepliesNeverCome = true;
        auto plate = makePlate();
        plate->put_DevicePathName(text::widen(path));
        firmware(path).faults().allRepliesNeverCome = false;
        clearTraffic();
        return plate;
    }

    // The converter record the plate holds.
    std::array<std::uint8_t, 4> storedRecord(const std::string& path, bool Default) {
        const auto first = firmware(path).eeprom().begin() + sim::eeprom::converterRecord(Default);
        std::array<std::uint8_t, 4> record{};
        std::copy(first, first + 4, record.begin());
        return record;
    }
};

// --- Argument errors --------------------------------------------------------------------------

TEST_F(SettingsTest, CalibrationElementOutOfRangeFailsBeforeAnythingChanges) {
    const auto plate = openPlate();
    const BoundedArray2D<float> before = plate->get_CalibMat();
    clearTraffic();
    const std::string set = "The application tried to set an invalid device calibration element ";
    const std::string get = "The application tried to Get an invalid device calibration element ";
    struct Case {
        std::int32_t row, col;
        std::string index;  // the text that names the bad index and its value
    };
    for (const Case& c : {Case{4, 0, "row (4)."}, Case{-1, 2, "row (-1)."}, Case{2, -1, "Column (-1)."},
                          Case{0, 4, "Column (4)."}, Case{-7, 9, "row (-7)."}}) {
        SCOPED_TRACE(c.index);
        expectError([&] { plate->put_CalibMatElem(c.row, c.col, 5.0f); }, -2147219924, set + c.index);
        expectError([&] { plate->get_CalibMatElem(c.row, c.col); }, -2147219924, get + c.index);
    }
    EXPECT_EQ(plate->get_CalibMat(), before);
    EXPECT_TRUE(commandsSent().empty());
}

TEST_F(SettingsTest, ZeroElementOutOfRangeFailsBeforeAnythingChanges) {
    const auto plate = openPlate();
    clearTraffic();
    for (const std::int32_t ch : {4, -1}) {
        const std::string value = " (" + std::to_string(ch) + ").";
        expectError([&] { plate->put_ZeroElem(ch, 5); }, -2147220301,
                    "The application tried to set an invalid device zero element" + value);
        expectError([&] { plate->get_ZeroElem(ch, true); }, -2147220300,
                    "The application tried to Get an invalid device zero element" + value);
    }
    EXPECT_EQ(plate->get_Zero(), (BoundedArray<std::int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(commandsSent().empty());
}

TEST_F(SettingsTest, ArraysWithoutBoundsFailWithNothingChanged) {
    const auto plate = openPlate();
    const BoundedArray2D<float> matrix = plate->get_CalibMat();
    clearTraffic();
    EXPECT_EQ(errorFrom([&] { plate->put_CalibMat(BoundedArray2D<float>{}); }).number(), errors::kSubscriptOutOfRange);
    EXPECT_EQ(errorFrom([&] { plate->put_Zero(BoundedArray<std::int32_t>{}); }).number(), errors::kSubscriptOutOfRange);
    EXPECT_EQ(plate->get_CalibMat(), matrix);
    EXPECT_EQ(plate->get_Zero(), (BoundedArray<std::int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(commandsSent().empty());
}

// --- Calibration matrix -----------------------------------------------------------------------

TEST_F(SettingsTest, CalibrationElementIsWrittenOnlyWhenItChanges) {
    const auto plate = openPlate();
    clearTraffic();
    plate->put_CalibMatElem(2, 1, 1.0f);
    plate->put_CalibMatElem(2, 1, 1.0f);
    plate->put_CalibMatElem(2, 1, kNaN);  // unordered: counts as unchanged
    EXPECT_EQ(reportsSent(), std::vector<Bytes>{report({0x00, 0x0F, 0x09, 0x00, 0x00, 0x80, 0x3F})});
    EXPECT_EQ(plate->get_CalibMatElem(2, 1), 1.0f);
}

// The element indices (Row * 4 + Col) of the calibration writes sent.
std::vector<int> calibrationElementsWritten(const std::vector<Bytes>& reports) {
    std::vector<int> indices;
    for (const Bytes& r : reports)
        if (r[1] == 15) indices.push_back(r[2]);
    return indices;
}

TEST_F(SettingsTest, SmallerMatrixZeroesTheRestAndWritesOnlyChangedElements) {
    // The plate's matrix is diagonal: 1000, 1000, 2000, 1.
    const auto plate = openPlate();
    clearTraffic();
    BoundedArray2D<float> matrix(1, 3, -2, 0);  // 3 x 3, lower bounds of its own
    for (std::int32_t r = 0; r < 3; ++r)
        for (std::int32_t c = 0; c < 3; ++c) matrix(1 + r, -2 + c) = (r == c) ? 1000.0f : float(10 * r + c);
    matrix(3, 0) = 2000.0f;  // element (2, 2) keeps its value
    plate->put_CalibMat(matrix);

    // Unchanged: the diagonal and the zeros of row and column 3; (3, 3) goes from 1 to 0.
    EXPECT_EQ(calibrationElementsWritten(reportsSent()), (std::vector<int>{1, 2, 4, 6, 8, 9, 15}));
    const BoundedArray2D<float> result = plate->get_CalibMat();
    EXPECT_EQ(result.lbound(1), 0);
    EXPECT_EQ(result.lbound(2), 0);
    for (std::int32_t r = 0; r < 4; ++r)
        for (std::int32_t c = 0; c < 4; ++c) {
            const float expected = (r == 3 || c == 3) ? 0.0f : matrix(1 + r, -2 + c);
            EXPECT_EQ(result(r, c), expected) << r << "," << c;
        }
}

TEST_F(SettingsTest, LargerMatrixIgnoresWhatLiesBeyondFourByFour) {
    const auto plate = openPlate();
    clearTraffic();
    BoundedArray2D<float> matrix(0, 4, 0, 4);
    for (std::int32_t r = 0; r <= 4; ++r)
        for (std::int32_t c = 0; c <= 4; ++c) matrix(r, c) = float(1 + 5 * r + c);
    plate->put_CalibMat(matrix);
    EXPECT_EQ(calibrationElementsWritten(reportsSent()).size(), 16u);
    for (std::int32_t r = 0; r < 4; ++r)
        for (std::int32_t c = 0; c < 4; ++c) EXPECT_EQ(plate->get_CalibMatElem(r, c), matrix(r, c));
}

// --- Zero sets --------------------------------------------------------------------------------

TEST_F(SettingsTest, ZeroElementGoesOutInTheFirmwaresOwnForm) {
    struct Case {
        std::uint8_t firmwareMajor;
        Bytes request;
    };
    const Case cases[] = {
        // Older firmware takes the whole set, three bytes per channel.
        {1, report({0x00, 0x10, 0x00, 1, 0, 0, 2, 0, 0, 7, 0, 0, 4, 0, 0})},
        {2, report({0x00, 0x10, 0x00, 0x02, 7, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.firmwareMajor));
        sim::PlateConfig config;
        config.firmwareMajor = c.firmwareMajor;
        config.zero = {1, 2, 3, 4};
        const auto plate = openPlate(config);
        clearTraffic();
        plate->put_ZeroElem(2, 7);
        plate->put_ZeroElem(2, 7);
        EXPECT_EQ(reportsSent(), std::vector<Bytes>{c.request});
        EXPECT_EQ(plate->get_Zero(), (BoundedArray<std::int32_t>{1, 2, 7, 4}));
    }
}

TEST_F(SettingsTest, ZeroSetIsAlwaysWrittenAndShortArraysLeaveZeros) {
    sim::PlateConfig config;
    config.zero = {1, 2, 3, 4};
    config.zeroDefault = {5, 6, 7, 8};
    const auto plate = openPlate(config);
    clearTraffic();
    const auto twoValues = BoundedArray<std::int32_t>::fromSpan(std::vector<std::int32_t>{-9, 11}, 5);
    plate->put_Zero(true, twoValues);
    plate->put_Zero(true, twoValues);  // unchanged, written again

    const Bytes perChannel[] = {report({0x00, 0x10, 0x01, 0, 0xF7, 0xFF, 0xFF, 0xFF}),
                                report({0x00, 0x10, 0x01, 1, 11}), report({0x00, 0x10, 0x01, 2}),
                                report({0x00, 0x10, 0x01, 3})};
    std::vector<Bytes> expected(std::begin(perChannel), std::end(perChannel));
    expected.insert(expected.end(), std::begin(perChannel), std::end(perChannel));
    EXPECT_EQ(reportsSent(), expected);
    EXPECT_EQ(plate->get_Zero(true), (BoundedArray<std::int32_t>{-9, 11, 0, 0}));
    EXPECT_EQ(plate->get_Zero(false), (BoundedArray<std::int32_t>{1, 2, 3, 4}));
}

// --- Converter record -------------------------------------------------------------------------

TEST_F(SettingsTest, ExcitationRoundsHalvesToEvenAndStaysWithinTheConverter) {
    struct Case {
        float volts;
        std::uint8_t code;
    };
    // The record starts with code 100: a row that leaves it there sends nothing.
    for (const Case& c : {Case{2.5f, 128}, Case{1.5f, 76}, Case{10.0f, 255}, Case{-1.0f, 0}, Case{kInfinity, 255},
                          Case{-kInfinity, 0}, Case{100.0f * 5 / 255, 100}, Case{kNaN, 100}}) {
        SCOPED_TRACE(c.volts);
        const auto plate = openPlate(withConverterRecord({100, 16, 0x34, 0x0C}));
        clearTraffic();
        plate->put_AD_VExcitation(c.volts);
        EXPECT_EQ(plate->get_AD_VExcitation(), static_cast<float>(c.code * 5.0 / 255.0));
        EXPECT_EQ(reportsSent(), c.code == 100 ? std::vector<Bytes>{} : recordWrite(0, {c.code, 16, 0x34, 0x0C}));
    }
}

TEST_F(SettingsTest, RateSetsTurboModeAndDecimationInOneRecordWrite) {
    struct Case {
        float requested;
        std::int16_t turbo, decimation;
        float readBack, tolerance;
    };
    // The plate starts at 100 Hz: turbo 16, decimation 3124. The quotients of the last four rates
    // lie just below a whole number: single precision would round them up to it.
    const Case cases[] = {
        {100.0f, 16, 3124, 100.0f, 0.0f},
        {50.0f, 16, 6249, 50.0f, 0.0f},
        {10.0f, 4, 7811, 10.0006f, 1e-4f},
        {1.0f, 1, 7811, 2.50016f, 1e-5f},      // below the range: 2.5 Hz
        {2000.0f, 16, 311, 1001.60f, 1e-2f},   // above the range: 1000 Hz
        {kInfinity, 16, 311, 1001.60f, 1e-2f},
        {-kInfinity, 1, 7811, 2.50016f, 1e-5f},
        {kNaN, 16, 3124, 100.0f, 0.0f},
        {158.71f, 16, 1967, 158.7907f, 1e-3f},
        {11.091f, 4, 7042, 11.09257f, 1e-4f},
        {22.331f, 8, 6995, 22.33419f, 1e-4f},
        {458.884f, 16, 679, 459.5588f, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const auto plate = openPlate();
        clearTraffic();
        plate->put_AD_Frequency(c.requested);
        const auto decimation = static_cast<std::uint16_t>(c.decimation);
        const bool unchanged = c.turbo == 16 && c.decimation == 3124;
        EXPECT_EQ(reportsSent(), unchanged ? std::vector<Bytes>{}
                                           : recordWrite(0, {255, static_cast<std::uint8_t>(c.turbo),
                                                             static_cast<std::uint8_t>(decimation & 0xFF),
                                                             static_cast<std::uint8_t>(decimation >> 8)}));
        EXPECT_EQ(plate->get_AD_TurboMode(), c.turbo);
        EXPECT_EQ(plate->get_AD_Decimation(), c.decimation);
        EXPECT_NEAR(plate->get_AD_Frequency(), c.readBack, c.tolerance);
    }
}

TEST_F(SettingsTest, ThreeDBFrequencyIsTheRateTimesItsFactor) {
    const auto plate = openPlate(withConverterRecord({255, 16, 0x69, 0x18}));  // 50 Hz
    plate->put_AD_3DBFrequency(26.2f);
    EXPECT_EQ(plate->get_AD_Frequency(), 100.0f);
    EXPECT_EQ(plate->get_AD_3DBFrequency(), 26.2f);
}

TEST_F(SettingsTest, TurboModeOutsideItsRangeBecomesSixteen) {
    for (const std::int16_t turbo : {0, 17, -3}) {
        SCOPED_TRACE(turbo);
        const auto plate = openPlate(withConverterRecord({255, 8, 0x34, 0x0C}));
        clearTraffic();
        plate->put_AD_TurboMode(turbo);
        EXPECT_EQ(plate->get_AD_TurboMode(), 16);
        EXPECT_EQ(reportsSent(), recordWrite(0, {255, 16, 0x34, 0x0C}));
    }
}

TEST_F(SettingsTest, ReadingAnInvalidStoredValueRepairsTheRecordOnThePlate) {
    sim::PlateConfig config;
    config.adParamsDefault = {200, 0, 0x34, 0x0C};  // turbo mode 0
    const auto plate = openPlate(config);
    clearTraffic();
    EXPECT_EQ(plate->get_AD_TurboMode(true), 1);
    EXPECT_EQ(plate->get_AD_TurboMode(true), 1);  // repaired once
    EXPECT_EQ(reportsSent(), recordWrite(1, {200, 1, 0x34, 0x0C}));

    clearTraffic();
    plate->put_AD_Decimation(10);  // stored without complaint
    EXPECT_EQ(reportsSent(), recordWrite(0, {255, 16, 0x0A, 0x00}));
    clearTraffic();
    EXPECT_EQ(plate->get_AD_Decimation(), 8000);
    EXPECT_EQ(reportsSent(), recordWrite(0, {255, 16, 0x40, 0x1F}));
}

// A record whose read went unanswered holds the blank image, not what the plate stores: the
// getters read it as the repaired values but never write those over the plate's own record.
TEST_F(SettingsTest, AConverterRecordNeverReadIsNotRepairedOnThePlate) {
    const sim::PlateConfig config;  // 5 V, 100 Hz in both records
    const std::string path = plug(config);
    const auto plate = openWhileRepliesWereLost(path);
    for (const bool Default : {false, true}) {
        SCOPED_TRACE(Default);
        EXPECT_EQ(plate->get_AD_TurboMode(Default), 1);
        EXPECT_EQ(plate->get_AD_Decimation(Default), 8000);
        EXPECT_FLOAT_EQ(plate->get_AD_Frequency(Default), 10'000'000.0f / (8001.0f * 512.0f));
        EXPECT_FLOAT_EQ(plate->get_AD_3DBFrequency(Default), 10'000'000.0f / (8001.0f * 512.0f) * 0.262f);
        EXPECT_FALSE(plate->storedConverterRate(Default).runnable);
    }
    EXPECT_TRUE(traffic.empty());
    EXPECT_EQ(storedRecord(path, false), config.adParams);
    EXPECT_EQ(storedRecord(path, true), config.adParamsDefault);
}

// Every let that writes the converter record, as a host calls it.
struct ConverterLet {
    const char* name;
    std::function<void(ZEL_HID_PlateDevice&, bool Default)> call;
};

const std::vector<ConverterLet>& converterLets() {
    static const std::vector<ConverterLet> lets = {
        {"rate", [](ZEL_HID_PlateDevice& p, bool d) { p.put_AD_Frequency(d, 50.0f); }},
        {"3 dB frequency", [](ZEL_HID_PlateDevice& p, bool d) { p.put_AD_3DBFrequency(d, 13.1f); }},
        {"excitation", [](ZEL_HID_PlateDevice& p, bool d) { p.put_AD_VExcitation(d, 2.5f); }},
        {"turbo mode", [](ZEL_HID_PlateDevice& p, bool d) { p.put_AD_TurboMode(d, 8); }},
        {"decimation", [](ZEL_HID_PlateDevice& p, bool d) { p.put_AD_Decimation(d, 6249); }},
    };
    return lets;
}

// A let on a record the open could not read would change one byte of the blank image and write
// the rest of it (0 V, the slowest rate) over the plate's record. The record is asked for once
// more; while the plate still does not give it, nothing is written and the failed read reports
// itself as every failed read does, once.
TEST_F(SettingsTest, ALetOnAConverterRecordThatCannotBeReadWritesNothing) {
    const sim::PlateConfig config;  // 5 V, 100 Hz in both records
    for (const ConverterLet& let : converterLets()) {
        for (const bool Default : {false, true}) {
            SCOPED_TRACE(std::string(let.name) + (Default ? ", default record" : ", current record"));
            const std::string path = plug(config);
            firmware(path).faults().repliesNeverCome = {protocol::command::kGetConverterRecord.code};
            const auto plate = makePlate();
            plate->put_DevicePathName(text::widen(path));
            clearTraffic();
            log.clear();

            let.call(*plate, Default);
            let.call(*plate, Default);
            const Bytes read = report({0x00, 0x0D, static_cast<std::uint8_t>(Default)});
            EXPECT_EQ(reportsSent(), (std::vector<Bytes>{read, read}));
            EXPECT_EQ(log.events, (std::vector<std::string>{"ReadTimeout"}));
            EXPECT_FALSE(plate->storedConverterRate(Default).runnable);
            EXPECT_EQ(plate->get_AD_VExcitation(Default), 0.0f);
            EXPECT_EQ(storedRecord(path, false), config.adParams);
            EXPECT_EQ(storedRecord(path, true), config.adParamsDefault);
        }
    }
}

// Once the plate answers again, the let reads the plate's record first and changes only its own
// part of it: the plate keeps its 5 V.
TEST_F(SettingsTest, ALetOnAConverterRecordNeverReadReadsItFirst) {
    const std::string path = plug();  // 5 V, 100 Hz
    const auto plate = openWhileRepliesWereLost(path);

    plate->put_AD_Frequency(50.0f);
    std::vector<Bytes> expected = {report({0x00, 0x0D, 0x00})};
    for (Bytes& write : recordWrite(0, {255, 16, 0x69, 0x18})) expected.push_back(write);
    EXPECT_EQ(reportsSent(), expected);
    EXPECT_EQ(plate->get_AD_Frequency(), 50.0f);
    EXPECT_FLOAT_EQ(plate->get_AD_VExcitation(), 5.0f);
    EXPECT_EQ(storedRecord(path, false), (std::array<std::uint8_t, 4>{255, 16, 0x69, 0x18}));
}

TEST_F(SettingsTest, LetsOnAClosedPlateChangeOnlyTheImage) {
    const auto plate = makePlate();
    plate->put_AD_Frequency(50.0f);
    plate->put_ZeroElem(1, true, -4);
    plate->put_CalibMatElem(3, 3, 2.0f);
    plate->put_AD_BackgroundCal(true);
    plate->CMD_CAL_Self();
    EXPECT_EQ(plate->get_AD_Frequency(), 50.0f);
    EXPECT_EQ(plate->get_ZeroElem(1, true), -4);
    EXPECT_EQ(plate->get_CalibMatElem(3, 3), 2.0f);
    EXPECT_FALSE(plate->get_AD_BackgroundCal());
    EXPECT_TRUE(traffic.empty());
}

// --- Background calibration, oversampling, calibration requests ------------------------------

TEST_F(SettingsTest, BackgroundCalibrationFollowsOnlyRequestsThePlateTook) {
    const std::string path = plug();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    clearTraffic();
    plate->put_AD_BackgroundCal(true);
    plate->put_AD_BackgroundCal(true);
    EXPECT_TRUE(plate->get_AD_BackgroundCal());
    plate->put_AD_BackgroundCal(false);
    EXPECT_FALSE(plate->get_AD_BackgroundCal());
    EXPECT_EQ(reportsSent(), (std::vector<Bytes>{report({0x00, 0x16, 0x01}), report({0x00, 0x16, 0x00})}));

    firmware(path).faults().writesNeverComplete.insert(22);
    plate->put_AD_BackgroundCal(true);
    EXPECT_FALSE(plate->get_AD_BackgroundCal());
    EXPECT_EQ(log.count("WriteTimeout"), 1);
}

TEST_F(SettingsTest, OversamplingIsKeptInTheObjectAcrossAReopen) {
    const std::string path = plug();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    clearTraffic();
    plate->put_AD_Oversampling(7);
    EXPECT_TRUE(traffic.empty());
    plate->put_DevicePathName(true, text::widen(path));
    EXPECT_EQ(plate->get_AD_Oversampling(), 7);
}

TEST_F(SettingsTest, CalibrationRequestsCarryTheirCodeOnly) {
    const auto plate = openPlate();
    const std::pair<void (ZEL_HID_PlateDevice::*)(), std::uint8_t> requests[] = {
        {&ZEL_HID_PlateDevice::CMD_CAL_Self, 18},
        {&ZEL_HID_PlateDevice::CMD_CAL_Offset, 19},
        {&ZEL_HID_PlateDevice::CMD_CAL_FullScale, 20},
        {&ZEL_HID_PlateDevice::CMD_CAL_Pseudo, 21},
    };
    for (const auto& [request, code] : requests) {
        clearTraffic();
        ((*plate).*request)();
        EXPECT_EQ(reportsSent(), std::vector<Bytes>{report({0x00, code})});
    }
}

}  // namespace
}  // namespace ravurevare::testing
