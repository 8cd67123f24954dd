// Status record, service records, resolution and encoder on a simulated plate.

#include <algorithm>
#include <bit>
#include <limits>

#include "common/component_error.h"
#include "common/service_record_keys.h"
#include "plate_fixture.h"
#include "sim/eeprom_layout.h"

namespace ravurevare::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Command codes as they appear in the second byte of each report: 27 is 0x1B, the status request,
// and 29 is 0x1D, the service-record write; commandsSent() reports commands by these numbers.
constexpr int kGetStatus = 27;
constexpr int kSetDate = 29;
// sys.Sleep takes milliseconds, so a count of seconds is multiplied by this before it is passed.
constexpr std::uint32_t kSecondMs = 1000;

// 18 characters each, as the keys of the installations in the field.
constexpr char16_t kCalibrationSuffix[] = u"CAL-SUFFIX-ABCDEFG";
// A date let is accepted only when its text ends with the suffix for that record; whatever comes
// before the suffix becomes the operator name.
constexpr char16_t kInspectionSuffix[] = u"INS-SUFFIX-ABCDEFG";

// Builds a 17-byte report: the given leading bytes, then zeros. The tests compare whole reports,
// so the zero padding must match too.
Bytes report(std::initializer_list<std::uint8_t> leading) {
    Bytes bytes(leading);
    bytes.resize(17, 0);
    return bytes;
}

// Returns 0 when the call throws nothing, so a test that expects an error number fails if the call
// succeeds. Only ComponentError is caught; any other exception propagates.
template <typename Call>
std::int32_t errorNumberOf(Call call) {
    try {
        call();
    } catch (const ComponentError& error) {
        return error.number();
    }
    return 0;
}

class StatusTest : public PlateFixture {
protected:
    // These suffixes go into the shared `keys` object. Only tests that pass `keys` to
    // openPlateWithKeys see them; plates opened through openPlate do not get these keys.
    StatusTest() {
        keys->setSuffix(ServiceRecord::calibration, kCalibrationSuffix);
        keys->setSuffix(ServiceRecord::inspection, kInspectionSuffix);
    }

    // A plate object that knows the given service-record keys (none: null).
    std::unique_ptr<ZEL_HID_PlateDevice> openPlateWithKeys(std::shared_ptr<const ServiceRecordKeys> plateKeys,
                                                           sim::PlateConfig config = {}) {
        // makePlate is not used here because the plate must be built with the caller's keys.
        // advise(&log) sends the plate's events to `log` before the open, so events raised during
        // the open are recorded.
        const std::string path = plug(std::move(config));
        auto plate =
            std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions, std::move(plateKeys)});
        plate->advise(&log);
        plate->put_DevicePathName(text::widen(path));
        return plate;
    }

    // Counts the status requests (code 27) sent since the last clearTraffic.
    long statusRequests() const {
        const std::vector<int> commands = commandsSent();
        return std::count(commands.begin(), commands.end(), kGetStatus);
    }

    // Shared with every plate opened on it, so a suffix set after the open still applies to that
    // plate (see KeysSetAfterThePlateOpenedApply).
    std::shared_ptr<ServiceRecordKeys> keys = std::make_shared<ServiceRecordKeys>();
};

// --- Status record ----------------------------------------------------------------------------

TEST_F(StatusTest, TemperaturesAreScaledFromTheRawReading) {
    // Every case is a whole number of degrees whose raw value scales back exactly, so the test can
    // compare with EXPECT_EQ. For example, 32 °C gives raw 32 * 32752 / 128 = 8188, and 8188 * 128
    // / 32752 = 32.0.
    struct Case {
        double celsius;  // the plate reports round(celsius * 32752 / 128)
        float reading;
    };
    for (const Case& c : {Case{32.0, 32.0f}, Case{128.0, 128.0f}, Case{-64.0, -64.0f}}) {
        SCOPED_TRACE(c.celsius);
        sim::PlateConfig config;
        config.ambientCelsius = c.celsius;
        const auto plate = openPlate(config);
        // Unpowered, the plate cools back to ambient; Reset 1 restarts its extremes there.
        plate->put_AnalogPowerON(false);
        // A forced read with reset 1 taken after a minute without power makes the actual, maximum
        // and minimum readings all equal the ambient value.
        sys.Sleep(60 * kSecondMs);
        plate->CMD_GetStatus(true, 1);
        EXPECT_EQ(plate->get_Status_Temp_Act(), c.reading);
        EXPECT_EQ(plate->get_Status_Temp_Max(), c.reading);
        EXPECT_EQ(plate->get_Status_Temp_Min(), c.reading);
    }
}

// TimeOn = (units + 0.5 * uses) * 30 s. Here 3000 s is 100 units and there is one use, so (100 +
// 0.5) * 30 = 3015 s.
TEST_F(StatusTest, TimeOnCountsThirtySecondUnitsAndHalfAUnitPerUse) {
    const auto plate = openPlate();  // switched on once
    sys.Sleep(3000 * kSecondMs);     // 100 units powered
    plate->CMD_GetStatus(true);
    EXPECT_EQ(plate->get_Status_NUses(), 1.0);
    EXPECT_EQ(plate->get_Status_TimeOn(), (100 + 1 * 0.5) * 30);
}

TEST_F(StatusTest, CountersAreUnsigned) {
    const auto plate = openPlate();
    // Powered for 0xFFFFFFFF units of 30 s: the counter's top bit is set.
    clock.sleepUntil(clock.now() + std::int64_t{0xFFFFFFFF} * 30'000'000);
    // The clock counts in microseconds, so 30'000'000 is one 30-second unit. If the counter were
    // read as signed it would be -1, and TimeOn would come out negative.
    plate->CMD_GetStatus(true);
    EXPECT_EQ(plate->get_Status_TimeOn(), (4294967295.0 + 0.5) * 30);
}

// The injected record has a maximum (900) below the actual reading (1000) and a minimum (1200)
// above it. Both are clamped to the actual reading, which is about 3.908 °C. The scaled value is
// not exact, so EXPECT_FLOAT_EQ is used.
TEST_F(StatusTest, ExtremesAreClampedToTheActualTemperatureAndUsesReadUnsigned) {
    const std::string path = plug();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    // Actual 1000, maximum 900, minimum 1200, time on 100, uses 0xFFFFFFFF.
    firmware(path).faults().statusRecord = std::array<std::uint8_t, 14>{
        0xE8, 0x03, 0x84, 0x03, 0xB0, 0x04, 100, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    plate->CMD_GetStatus(true);
    const float actual = 1000.0f * 128 / 32752;
    EXPECT_FLOAT_EQ(plate->get_Status_Temp_Max(), actual);
    EXPECT_FLOAT_EQ(plate->get_Status_Temp_Min(), actual);
    EXPECT_EQ(plate->get_Status_NUses(), 4294967295.0);
}

// The cached getters reuse a record for up to 30 s. Temp_Act always reads, and its read also
// restarts the window: the Max read 29 s later sends nothing, and only the one at 31 s sends a
// request.
TEST_F(StatusTest, StatusIsReusedForThirtySecondsUnlessForced) {
    const auto plate = openPlate();  // the initialisation read the status
    clearTraffic();
    sys.Sleep(29 * kSecondMs);
    plate->get_Status_Temp_Max();
    plate->get_Status_Temp_Min();
    plate->get_Status_NUses();
    plate->get_Status_TimeOn();
    EXPECT_EQ(statusRequests(), 0);
    plate->get_Status_Temp_Act();  // always fresh
    EXPECT_EQ(statusRequests(), 1);
    sys.Sleep(29 * kSecondMs);
    plate->get_Status_Temp_Max();
    EXPECT_EQ(statusRequests(), 1);
    sys.Sleep(2 * kSecondMs);
    plate->get_Status_Temp_Max();
    EXPECT_EQ(statusRequests(), 2);
}

TEST_F(StatusTest, StatusIsReadAgainForAResetOrAfterTheClockWentBack) {
    const auto plate = openPlate();  // the initialisation read the status
    clearTraffic();
    // The call is not forced, yet a nonzero reset is still sent at once, with the reset value as
    // the third byte.
    plate->CMD_GetStatus(false, 1);
    EXPECT_EQ(reportsSent(), (std::vector<Bytes>{report({0x00, 0x1B, 0x01})}));

    // Local time goes back an hour: the record read a moment ago now lies in the future.
    clearTraffic();
    // After shifting back one hour, the cached record's time lies ahead of the new local time.
    // This forces exactly one new read, and the record from that read then counts as fresh.
    sys.shiftDate(-1.0 / 24.0);
    plate->get_Status_Temp_Max();
    EXPECT_EQ(statusRequests(), 1);
    plate->get_Status_Temp_Max();  // the new record is fresh
    EXPECT_EQ(statusRequests(), 1);
}

// Commands sent straight to the simulated firmware change the plate without going through the
// object, so only a fresh status read can show those changes. The state bytes in the two replies,
// 0x0D and 0x12, share no bit, and every getter flips between the two halves.
TEST_F(StatusTest, StateBitsTellWhatThePlateIsDoing) {
    const std::string path = plug();
    const auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    // Another program on the same plate sends it to sleep, starts its background calibration
    // and switches its analog power off.
    for (const sim::Report& command : {sim::Report{0, 3, 1}, sim::Report{0, 22, 1}, sim::Report{0, 2, 0}})
        firmware(path).receive(command, clock.now());
    clearTraffic();
    EXPECT_FALSE(plate->get_AnalogPowerON());  // reads the status afresh
    EXPECT_EQ(traffic.back().bytes[16], 0x0D);
    EXPECT_FALSE(plate->get_DeviceIsPolled());
    EXPECT_TRUE(plate->get_AD_Sleep());
    EXPECT_TRUE(plate->get_AD_BackgroundCal());
    EXPECT_FALSE(plate->get_AcquisitionON());

    // Polled mode, powered, awake, no background calibration, converter running.
    plate->put_DeviceIsPolled(true);
    for (const sim::Report& command : {sim::Report{0, 3, 0}, sim::Report{0, 22, 0}, sim::Report{0, 2, 1},
                                       sim::Report{0, 24, 1, 0, 0}})
        firmware(path).receive(command, clock.now());
    clearTraffic();
    plate->CMD_GetStatus(true);
    EXPECT_EQ(traffic.back().bytes[16], 0x12);
    EXPECT_TRUE(plate->get_DeviceIsPolled());
    EXPECT_TRUE(plate->get_AnalogPowerON());
    EXPECT_FALSE(plate->get_AD_Sleep());
    EXPECT_FALSE(plate->get_AD_BackgroundCal());
    EXPECT_TRUE(plate->get_AcquisitionON());
}

// A reset must fit in 0 to 255. Both 256 and -1 raise kOverflow before any report is sent, for the
// status request and for the encoder command alike.
TEST_F(StatusTest, ResetOutsideAByteFailsWithNothingSent) {
    const auto plate = openPlate();
    clearTraffic();
    for (const std::int16_t reset : {256, -1}) {
        SCOPED_TRACE(reset);
        EXPECT_EQ(errorNumberOf([&] { plate->CMD_GetStatus(true, reset); }), errors::kOverflow);
        EXPECT_EQ(errorNumberOf([&] { plate->CMD_SetEncoder(reset); }), errors::kOverflow);
    }
    EXPECT_TRUE(traffic.empty());
}

// With firmware major version 1, the status getters return 0 and CMD_SetEncoder does nothing, and
// neither sends any report.
TEST_F(StatusTest, OlderFirmwareHasNoStatusRecord) {
    sim::PlateConfig config;
    config.firmwareMajor = 1;
    const auto plate = openPlate(config);
    clearTraffic();
    EXPECT_EQ(plate->get_Status_Temp_Act(), 0.0f);
    EXPECT_EQ(plate->get_Status_TimeOn(), 0.0);
    plate->CMD_SetEncoder(1);
    EXPECT_TRUE(traffic.empty());
}

// --- Service records --------------------------------------------------------------------------

// The 8 bytes of an automation date, little-endian.
Bytes dateBytes(double date) {
    // The double's bit pattern is written low byte first. This is the order used for bytes 3 to 10
    // of the service-record write.
    const auto bits = std::bit_cast<std::uint64_t>(date);
    Bytes bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return bytes;
}

sim::PlateConfig withServiceRecords() {
    sim::PlateConfig config;
    config.lastCalibrationDate = 45000.25;
    config.lastCalibrationOperator = u"OLD";
    config.lastInspectionDate = 45100.5;
    // Only the low byte of each character goes to the plate, so U+0143 is read back as 0x43, which
    // is 'C'.
    config.lastInspectionOperator = u"AB\u0143";  // the third character has a high byte
    return config;
}

TEST_F(StatusTest, ServiceRecordsAreReadAtOpenKeepingThreeCharacters) {
    const auto plate = openPlateWithKeys(keys, withServiceRecords());
    EXPECT_EQ(plate->get_Date_LastCal(), 45000.25);
    EXPECT_EQ(plate->get_Oper_LastCal(), u"OLD");
    EXPECT_EQ(plate->get_Date_LastInsp(), 45100.5);
    EXPECT_EQ(plate->get_Oper_LastInsp(), u"ABC");  // the reply holds only the low byte of 'Ń'
}

TEST_F(StatusTest, DateWithTheKeyIsStoredAndWrittenWithoutTheKey) {
    const auto plate = openPlateWithKeys(keys, withServiceRecords());
    clearTraffic();
    // The outer spaces are trimmed before the suffix is matched. The space just before the suffix
    // stays in the object's operator name, "ABC ", but only three characters are written, so the
    // plate keeps "ABC".
    plate->put_Date_LastCal(u"  ABC " + std::u16string(kCalibrationSuffix) + u" ", 46000.75);

    EXPECT_EQ(plate->get_Oper_LastCal(), u"ABC ");
    EXPECT_EQ(plate->get_Date_LastCal(), 46000.75);
    // Layout: 0x00, command 0x1D, the record byte, 8 date bytes, then three operator characters as
    // UTF-16 little-endian. That adds up to 17 bytes.
    Bytes expected{0x00, 0x1D, 0x51};
    const Bytes date = dateBytes(46000.75);
    expected.insert(expected.end(), date.begin(), date.end());
    expected.insert(expected.end(), {0x41, 0x00, 0x42, 0x00, 0x43, 0x00});
    EXPECT_EQ(reportsSent(), std::vector<Bytes>{expected});

    // Read back from the plate: the date and the three characters it keeps.
    plate->put_DevicePathName(true, plate->get_DevicePathName());
    EXPECT_EQ(plate->get_Date_LastCal(), 46000.75);
    EXPECT_EQ(plate->get_Oper_LastCal(), u"ABC");
    EXPECT_EQ(plate->get_Date_LastInsp(), 45100.5);
}

TEST_F(StatusTest, DateLetWithoutTheRightKeyChangesNothing) {
    const std::u16string calibration(kCalibrationSuffix);
    struct Case {
        const char* what;
        std::shared_ptr<const ServiceRecordKeys> keys;
        ServiceRecord record;
        std::optional<std::u16string> text;
    };
    const auto none = std::make_shared<ServiceRecordKeys>();
    const auto inspectionOnly = std::make_shared<ServiceRecordKeys>();
    inspectionOnly->setSuffix(ServiceRecord::inspection, kInspectionSuffix);
    std::u16string lowerCase = u"ABC" + calibration;
    // Lower-cases ASCII letters only; digits and hyphens stay the same. Matching the suffix is
    // case-sensitive, so this text must be rejected.
    for (char16_t& ch : lowerCase) ch = (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
    const Case cases[] = {
        {"no keys at all", nullptr, ServiceRecord::calibration, u"ABC" + calibration},
        {"no suffix configured", none, ServiceRecord::calibration, u"ABC" + calibration},
        {"only the other record configured", inspectionOnly, ServiceRecord::calibration, u"ABC" + calibration},
        {"suffix in lower case", keys, ServiceRecord::calibration, lowerCase},
        {"text after the suffix", keys, ServiceRecord::calibration, u"ABC" + calibration + u"X"},
        {"suffix without its last character", keys, ServiceRecord::calibration, u"ABC" + calibration.substr(0, 17)},
        {"the other record's suffix", keys, ServiceRecord::inspection, u"ABC" + calibration},
        {"operator omitted", keys, ServiceRecord::calibration, std::nullopt},
        {"text shorter than the suffix", keys, ServiceRecord::calibration, calibration.substr(0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plate = openPlateWithKeys(c.keys, withServiceRecords());
        clearTraffic();
        if (c.record == ServiceRecord::calibration) {
            plate->put_Date_LastCal(c.text, 46000.0);
        } else {
            plate->put_Date_LastInsp(c.text, 46000.0);
        }
        // A rejected let leaves both records unchanged in the object and sends no report.
        EXPECT_EQ(plate->get_Date_LastCal(), 45000.25);
        EXPECT_EQ(plate->get_Oper_LastCal(), u"OLD");
        EXPECT_EQ(plate->get_Date_LastInsp(), 45100.5);
        EXPECT_EQ(plate->get_Oper_LastInsp(), u"ABC");
        EXPECT_TRUE(traffic.empty());
    }
}

TEST_F(StatusTest, DateLetThatCannotBeWrittenStillChangesTheObject) {
    const std::u16string inspection(kInspectionSuffix);
    struct Case {
        const char* what;
        std::uint8_t firmwareMajor;
        bool close;
        std::u16string text;
        double date;
        std::u16string operatorName;
    };
    const Case cases[] = {
        {"plate closed", 2, true, u"XYZ" + inspection, 46000.0, u"XYZ"},
        {"firmware without service records", 1, false, u"XYZ" + inspection, 46000.0, u"XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::PlateConfig config = withServiceRecords();
        config.firmwareMajor = c.firmwareMajor;
        const auto plate = openPlateWithKeys(keys, config);
        // An empty path closes the plate. The let must still change the object's copy.
        if (c.close) plate->put_DevicePathName(u"");
        clearTraffic();
        plate->put_Date_LastInsp(c.text, c.date);
        EXPECT_EQ(plate->get_Date_LastInsp(), c.date);
        EXPECT_EQ(plate->get_Oper_LastInsp(), c.operatorName);
        EXPECT_TRUE(traffic.empty());
    }
}

TEST_F(StatusTest, DateLetWritesWhenTheDateOrTheOperatorChanges) {
    const std::u16string inspection(kInspectionSuffix);
    const Bytes nothing{};
    const struct {
        const char* what;
        std::u16string text;
        double date;
        // The "neither changes" case works because the object already holds "ABC", which is the
        // low-byte form of the plate's operator, and the date is the same.
        Bytes operatorBytes;  // bytes 11-16 of the write; none: nothing is written
    } cases[] = {
        {"two-letter operator", u"AB" + inspection, 46000.0, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
        {"no operator at all", inspection, 46000.0, {0, 0, 0, 0, 0, 0}},
        {"only the operator changes", u"XYZ" + inspection, 45100.5, {0x58, 0x00, 0x59, 0x00, 0x5A, 0x00}},
        {"neither changes", u"ABC" + inspection, 45100.5, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plate = openPlateWithKeys(keys, withServiceRecords());
        clearTraffic();
        plate->put_Date_LastInsp(c.text, c.date);
        if (c.operatorBytes.empty()) {
            EXPECT_TRUE(traffic.empty());
            continue;
        }
        Bytes expected{0x00, 0x1D, 0x52};
        const Bytes date = dateBytes(c.date);
        expected.insert(expected.end(), date.begin(), date.end());
        expected.insert(expected.end(), c.operatorBytes.begin(), c.operatorBytes.end());
        EXPECT_EQ(reportsSent(), std::vector<Bytes>{expected});

        // Read back from the plate.
        const std::u16string written = plate->get_Oper_LastInsp();
        plate->put_DevicePathName(true, plate->get_DevicePathName());
        EXPECT_EQ(plate->get_Date_LastInsp(), c.date);
        EXPECT_EQ(plate->get_Oper_LastInsp(), written);
    }
}

TEST_F(StatusTest, KeysSetAfterThePlateOpenedApply) {
    auto lateKeys = std::make_shared<ServiceRecordKeys>();
    const auto plate = openPlateWithKeys(lateKeys, withServiceRecords());
    lateKeys->setSuffix(ServiceRecord::inspection, kInspectionSuffix);
    clearTraffic();
    plate->put_Date_LastInsp(u"XYZ" + std::u16string(kInspectionSuffix), 46000.0);
    EXPECT_EQ(plate->get_Oper_LastInsp(), u"XYZ");
    EXPECT_EQ(commandsSent(), std::vector<int>{kSetDate});

    // An empty suffix stops every let on this record, so the following "QRS" let is ignored and
    // the operator stays "XYZ".
    lateKeys->setSuffix(ServiceRecord::inspection, u"");  // locks the record again
    plate->put_Date_LastInsp(u"QRS" + std::u16string(kInspectionSuffix), 46001.0);
    EXPECT_EQ(plate->get_Oper_LastInsp(), u"XYZ");
}

// --- Resolution -------------------------------------------------------------------------------

// The SampleIn events' converter counts.
class SampleRecorder : public PlateDeviceEvents {
public:
    std::vector<std::array<std::int32_t, 3>> samples;
    // Only the first three channel counts of each event are kept.
    void SampleIn(std::int32_t, Channels3 counts, Volts3) override {
        samples.push_back({counts[0], counts[1], counts[2]});
    }
};

// Keeping N bits clears the low 24 - N bits, which rounds down toward minus infinity. For 20 bits,
// 0x123456 becomes 0x123450 and -0x123457 becomes -0x123460. Requests of 0 or 25 are set to 20.
TEST_F(StatusTest, ResolutionKeepsTheMostSignificantBitsOfEachSample) {
    struct Case {
        std::int32_t requested, resolution;
        std::int32_t channel0, channel1;  // the plate's 0x123456 and -0x123457
    };
    const Case cases[] = {
        {0, 20, 0x123450, -0x123460},   {25, 20, 0x123450, -0x123460}, {24, 24, 0x123456, -0x123457},
        {12, 12, 0x123000, -0x124000},  {1, 1, 0, -0x800000},          {8, 8, 0x120000, -0x130000},
        {9, 9, 0x120000, -0x128000},    {17, 17, 0x123400, -0x123480},
    };
    sim::PlateConfig config;
    config.bridgeOffsetCounts = {0x123456, -0x123457, 0};
    const auto plate = openPlate(config);
    SampleRecorder recorder;
    plate->advise(&recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        plate->put_AD_Resolution(c.requested);
        EXPECT_EQ(plate->get_AD_Resolution(), c.resolution);
        recorder.samples.clear();
        plate->Acquire_Single(true, false);
        // The sample event arrives only when the loop runs, so 100 ms is simulated before the
        // samples are checked.
        loop.runFor(services::millis(100));
        ASSERT_EQ(recorder.samples.size(), 1u);
        EXPECT_EQ(recorder.samples[0][0], c.channel0);
        EXPECT_EQ(recorder.samples[0][1], c.channel1);
    }
}

// --- Encoder ----------------------------------------------------------------------------------

TEST_F(StatusTest, EncoderCountIsUnsigned) {
    sim::PlateConfig config;
    // Read as a signed 16-bit value this would be -1; the log must show 65535.
    config.encoderCount = 0xFFFF;
    const auto plate = openPlate(config);
    plate->Acquire_Encoder();
    EXPECT_EQ(log.count("EncoderIn 65535"), 1);

    clearTraffic();
    plate->CMD_SetEncoder(1);
    plate->Acquire_Encoder();
    // Code 26 with value 1 is the encoder command, and code 25 reads the encoder; after this the
    // count reads 0.
    EXPECT_EQ(reportsSent(), (std::vector<Bytes>{report({0x00, 0x1A, 0x01}), report({0x00, 0x19})}));
    EXPECT_EQ(log.count("EncoderIn 0"), 1);
}

}  // namespace
}  // namespace ravurevare::testing
