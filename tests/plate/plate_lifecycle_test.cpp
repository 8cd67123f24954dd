// The plate object's life on a simulated plate: the initialisation exchange, failures while
// coming up, re-opening, closing, removal and the keep-alive.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "plate_fixture.h"
#include "sim/eeprom_layout.h"

namespace ravurevare::testing {
namespace {

std::vector<int> repeat(std::vector<int> codes, int times) {
    std::vector<int> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Power-on: excitation to 0 (record write and self-calibration), power command, then ten ramp
// steps back to the kept excitation, each a record write and a self-calibration.
const std::vector<int> kPowerOn = concat({{17, 18, 2}, repeat({17, 18}, 10)});

using PlateLifecycleTest = PlateFixture;

TEST_F(PlateLifecycleTest, InitialisationSequenceDependsOnTheFirmware) {
    const struct {
        std::uint8_t major;
        std::vector<int> expected;
    } cases[] = {
        // Packed zero sets, no status or service records.
        {1, concat({{1, 7, 10}, repeat({11}, 16), {12, 12, 13, 13}, kPowerOn, {18}})},
        // Zero elements one by one, service records, status after power-on and once more.
        {2, concat({{1, 7, 10}, repeat({11}, 16), repeat({12}, 8), {13, 13, 28, 28}, kPowerOn, {27, 27, 18}})},
    };
    for (const auto& c : cases) {
        clearTraffic();
        auto plate = openPlate({.firmwareMajor = c.major});
        EXPECT_EQ(commandsSent(), c.expected) << "firmware " << int{c.major};
        EXPECT_TRUE(plate->get_DeviceIsOpen());
        EXPECT_TRUE(plate->get_DeviceIsInitialized());
        EXPECT_TRUE(plate->get_AnalogPowerON());
        EXPECT_EQ(plate->get_FirmwareVersionMajor(), c.major);
        EXPECT_TRUE(log.events.empty());
    }
}

TEST_F(PlateLifecycleTest, PowerOnRampsTheExcitationBackInTenSteps) {
    const std::string path = plug();
    auto plate = makePlate();
    clearTraffic();
    plate->put_DevicePathName(text::widen(path));
    std::vector<int> excitationCodes;
    std::vector<sim::Micros> when;
    for (const auto& t : traffic)
        if (t.direction == sim::Direction::ToPlate && t.bytes[1] == 17) {
            excitationCodes.push_back(t.bytes[3]);
            when.push_back(t.when);
        }
    EXPECT_EQ(excitationCodes, (std::vector<int>{0, 26, 51, 76, 102, 128, 153, 178, 204, 230, 255}));
    // 480 ms of settling before the first step, 25 ms between steps.
    EXPECT_GE(when[1] - when[0], services::millis(480 + 25));
    EXPECT_GE(when[2] - when[1], services::millis(25));
    EXPECT_FLOAT_EQ(plate->get_AD_VExcitation(), 5.0f);
}

TEST_F(PlateLifecycleTest, PlateThatTakesNoCommandIsNotResponding) {
    const std::string path = plug();
    firmware(path).faults().allWritesNeverComplete = true;
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    EXPECT_EQ(plate->get_SerialNumber(), u"TIMEOUT OCCURRED");
    EXPECT_EQ(log.events, (std::vector<std::string>{"WriteTimeout"}));
    EXPECT_TRUE(plate->get_DeviceIsOpen());
    EXPECT_FALSE(plate->get_DeviceIsInitialized());
}

TEST_F(PlateLifecycleTest, PlateThatRefusesOnlyPolledModeGetsItsSerialNumberRead) {
    const std::string path = plug({.serialNumber = u"AB12"});
    firmware(path).faults().writesNeverComplete = {1};
    clearTraffic();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    EXPECT_EQ(commandsSent(), (std::vector<int>{10}));
    EXPECT_EQ(plate->get_SerialNumber(), u"AB12");
    EXPECT_EQ(log.events, (std::vector<std::string>{"WriteTimeout"}));
    EXPECT_FALSE(plate->get_DeviceIsInitialized());
}

TEST_F(PlateLifecycleTest, PlateThatStopsReplyingRaisesReadTimeoutOncePerRun) {
    const std::string path = plug();
    firmware(path).faults().allRepliesNeverCome = true;
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    EXPECT_EQ(log.count("ReadTimeout"), 1);
    EXPECT_EQ(log.count("WriteTimeout"), 0);
    EXPECT_FALSE(plate->get_DeviceIsInitialized());

    // A reply re-arms the latch: the next silence is reported again.
    firmware(path).faults().allRepliesNeverCome = false;
    plate->CMD_GetUSBFrame();
    firmware(path).faults().allRepliesNeverCome = true;
    plate->CMD_GetUSBFrame();
    plate->CMD_GetUSBFrame();
    EXPECT_EQ(log.count("ReadTimeout"), 2);
}

// A plate opened while its replies were lost knows nothing of its converter record, and a host
// may still start a run on it. The plate must keep the record it holds: once it answers again
// and is opened anew, a run of 100 samples at its 100 Hz takes about a second (not the 41 s of
// the slowest rate, with the excitation at 0 V, that a record repaired from the blank image
// would leave on the plate).
TEST_F(PlateLifecycleTest, ARunOnAPlateOpenedWhileItsRepliesWereLostLeavesItsConverterRecordAlone) {
    const sim::PlateConfig config;  // 5 V, 100 Hz
    const std::string path = plug(config);
    firmware(path).faults().allRepliesNeverCome = true;
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    ASSERT_FALSE(plate->get_DeviceIsInitialized());
    plate->Acquisition_start(100, -1, true, false, 0, 0);
    loop.runFor(services::millis(2'000));

    firmware(path).faults().allRepliesNeverCome = false;
    plate->put_DevicePathName(true, text::widen(path));
    ASSERT_TRUE(plate->get_DeviceIsInitialized());
    const auto& eeprom = firmware(path).eeprom();
    EXPECT_TRUE(std::equal(config.adParams.begin(), config.adParams.end(), eeprom.begin() + sim::eeprom::kConverterCurrent));
    EXPECT_EQ(plate->get_AD_Frequency(), 100.0f);
    log.clear();
    plate->Acquisition_start(100, -1, true, false, 0, 0);
    // The polling tick runs the loop until the run is over, so the virtual time it took tells the
    // plate's rate.
    const services::Micros started = clock.now();
    ASSERT_TRUE(loop.runUntil([&] { return log.count("TestDone 100") == 1; }, started + services::millis(60'000)));
    EXPECT_LT(clock.now() - started, services::millis(1'500));
}

TEST_F(PlateLifecycleTest, AssigningTheSamePathDoesNothingUnlessReopened) {
    const std::string path = plug();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    PlateDeviceTestAccess::stamp(*plate, 2, 0x2B9F, 1, 5);

    clearTraffic();
    plate->put_DevicePathName(u"  " + text::widen(path) + u" ");
    EXPECT_TRUE(commandsSent().empty());

    plate->put_DevicePathName(true, text::widen(path));
    const auto codes = commandsSent();
    // Status, power off (with its status requests), then the whole initialisation again.
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 5), (std::vector<int>{27, 27, 2, 27, 1}));
    EXPECT_TRUE(plate->get_DeviceIsInitialized());
    EXPECT_EQ(plate->get_DevType(), 2);
    EXPECT_EQ(plate->get_VID(), 0x2B9F);
    EXPECT_EQ(plate->get_PID(), 1);
    EXPECT_EQ(plate->get_RID(), 5);
}

TEST_F(PlateLifecycleTest, AssigningBlanksClosesAndLeavesThePlateClosed) {
    const std::string path = plug();
    auto plate = makePlate();
    plate->put_DevicePathName(text::widen(path));
    plate->put_DevicePathName(u"   ");
    EXPECT_FALSE(plate->get_DeviceIsOpen());
    EXPECT_FALSE(plate->get_DeviceIsInitialized());
    EXPECT_EQ(plate->get_DevicePathName(), u"");
    EXPECT_EQ(plate->get_HID(), -1);
    EXPECT_FALSE(firmware(path).analogPowerOn());
}

TEST_F(PlateLifecycleTest, PathThatCannotBeOpenedLeavesThePlateClosed) {
    const struct {
        const char* what;
        int failingOpens;
    } cases[] = {{"neither handle opens", -1}, {"only the overlapped handle fails", 0}};
    for (const auto& c : cases) {
        sim::DeviceOptions options;
        options.failingOpens = c.failingOpens;
        const std::string path = plug({}, options);
        if (c.failingOpens == 0) bus.device(path).options.failingOpens = 0;
        auto plate = makePlate();
        clearTraffic();
        plate->put_DevicePathName(text::widen(path) + u"x");  // no such interface
        EXPECT_FALSE(plate->get_DeviceIsOpen()) << c.what;
        EXPECT_EQ(plate->get_DevicePathName(), text::widen(path) + u"x") << c.what;
        EXPECT_TRUE(commandsSent().empty()) << c.what;
    }
}

TEST_F(PlateLifecycleTest, RemovalRaisesRemovalOnceOpenOrNot) {
    auto closed = makePlate();
    PlateDeviceTestAccess::DeviceRemoved(*closed);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Removal"}));
    EXPECT_TRUE(commandsSent().empty());

    log.clear();
    auto plate = openPlate();
    const std::string path = bus.present().back()->options.path;
    PlateDeviceTestAccess::DeviceRemoved(*plate);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Removal"}));
    EXPECT_FALSE(plate->get_DeviceIsOpen());
    EXPECT_FALSE(firmware(path).analogPowerOn());

    // Still usable: assigning the same path again opens and initialises it again.
    clearTraffic();
    plate->put_DevicePathName(text::widen(path));
    EXPECT_TRUE(plate->get_DeviceIsOpen());
    ASSERT_FALSE(commandsSent().empty());
    EXPECT_EQ(commandsSent().front(), 1);  // polled mode off: the initialisation's first command
    EXPECT_TRUE(plate->get_DeviceIsInitialized());
    EXPECT_TRUE(firmware(path).analogPowerOn());
}

TEST_F(PlateLifecycleTest, OpenAfterTheRemovalOfAnUnpluggedPlateStartsAfresh) {
    sim::PlateConfig first;
    first.zero = {5, 6, 7, 8};
    first.zeroDefault = {-1, -2, -3, -4};
    auto plate = openPlate(first);
    const std::string firstPath = bus.present().back()->options.path;
    bus.unplug(firstPath);
    PlateDeviceTestAccess::DeviceRemoved(*plate);

    // The next plate takes no polled-mode command: only its serial number is read.
    const std::string nextPath = plug({.serialNumber = u"NEXT"});
    firmware(nextPath).faults().writesNeverComplete = {1};
    log.clear();
    plate->put_DevicePathName(text::widen(nextPath));
    EXPECT_EQ(log.events, (std::vector<std::string>{"WriteTimeout"}));  // the latch starts afresh
    EXPECT_EQ(plate->get_SerialNumber(), u"NEXT");
    EXPECT_FALSE(plate->get_DeviceIsInitialized());
    EXPECT_EQ(plate->get_FirmwareVersionMajor(), 0);
    const BoundedArray2D<float> matrix = plate->get_CalibMat();
    for (float element : matrix.elements()) EXPECT_EQ(element, 0.0f);
    EXPECT_EQ(plate->get_Zero(false), (BoundedArray<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(plate->get_Zero(true), (BoundedArray<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(plate->get_AD_VExcitation(false), 0.0f);
    EXPECT_EQ(plate->get_AD_VExcitation(true), 0.0f);
}

TEST_F(PlateLifecycleTest, ReusedObjectShowsNothingOfThePreviousPlatesRecords) {
    const struct {
        const char* what;
        std::uint8_t firmwareMajor;
        std::set<std::uint8_t> unanswered;
    } cases[] = {
        {"firmware without status and service records", 1, {}},
        {"status and service records that never come", 2, {27, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::PlateConfig first;
        first.lastCalibrationDate = 45000.25;
        first.lastCalibrationOperator = u"OLD";
        first.lastInspectionDate = 45100.5;
        first.lastInspectionOperator = u"INS";
        auto plate = openPlate(first);
        ASSERT_NE(plate->get_Status_Temp_Max(), 0.0f);
        ASSERT_NE(plate->get_Status_NUses(), 0.0);

        const std::string nextPath = plug({.firmwareMajor = c.firmwareMajor});
        firmware(nextPath).faults().repliesNeverCome = c.unanswered;
        plate->put_DevicePathName(text::widen(nextPath));
        EXPECT_EQ(plate->get_Date_LastCal(), 0.0);
        EXPECT_EQ(plate->get_Oper_LastCal(), u"");
        EXPECT_EQ(plate->get_Date_LastInsp(), 0.0);
        EXPECT_EQ(plate->get_Oper_LastInsp(), u"");
        EXPECT_EQ(plate->get_Status_Temp_Max(), 0.0f);
        EXPECT_EQ(plate->get_Status_Temp_Min(), 0.0f);
        EXPECT_EQ(plate->get_Status_NUses(), 0.0);
        EXPECT_EQ(plate->get_Status_TimeOn(), 0.0);
    }
}

TEST_F(PlateLifecycleTest, StateGettersThatAskThePlateAndThoseThatDoNot) {
    auto plate = openPlate();
    const struct {
        const char* what;
        std::function<void()> call;
        std::vector<int> sent;
    } cases[] = {
        {"AnalogPowerON get", [&] { plate->get_AnalogPowerON(); }, {27}},
        {"AD_Sleep get", [&] { plate->get_AD_Sleep(); }, {}},
        {"DeviceIsPolled get", [&] { plate->get_DeviceIsPolled(); }, {}},
        {"DeviceIsPolled let, same value", [&] { plate->put_DeviceIsPolled(false); }, {}},
        {"DeviceIsPolled let, forced", [&] { plate->put_DeviceIsPolled(true, false); }, {1}},
        {"AD_Sleep let, same value", [&] { plate->put_AD_Sleep(false); }, {}},
        {"SerialNumber let, only blanks differ", [&] { plate->put_SerialNumber(u" SIM0001 "); }, {}},
        {"SerialNumber let, letter case differs", [&] { plate->put_SerialNumber(u"sim0001"); }, {14}},
    };
    for (const auto& c : cases) {
        clearTraffic();
        c.call();
        EXPECT_EQ(commandsSent(), c.sent) << c.what;
    }
}

TEST_F(PlateLifecycleTest, KeepAliveAsksForOneSilentSamplePerSecondWhilePoweredAndIdle) {
    auto plate = openPlate();
    const auto singleSampleRequests = [&] {
        int n = 0;
        for (int code : commandsSent()) n += code == 23;
        return n;
    };

    clearTraffic();
    loop.runFor(services::millis(10'000));
    EXPECT_EQ(singleSampleRequests(), 10);
    EXPECT_TRUE(log.events.empty());  // the keep-alive frame raises nothing

    plate->put_AnalogPowerON(false);
    clearTraffic();
    loop.runFor(services::millis(5'000));
    EXPECT_EQ(singleSampleRequests(), 0);

    // An open-ended run keeps the thread in its acquisition loop until a host handler stops it.
    plate->put_AnalogPowerON(true);
    auto stopper = loop.createTimer([&] { plate->Acquisition_stop(); });
    stopper->setInterval(3'000);
    stopper->setEnabled(true);
    plate->Acquisition_start();
    clearTraffic();
    ASSERT_TRUE(loop.runUntil([&] { return !plate->get_AcquisitionON(); }, clock.now() + services::millis(10'000)));
    EXPECT_EQ(singleSampleRequests(), 0);
}

}  // namespace
}  // namespace ravurevare::testing
