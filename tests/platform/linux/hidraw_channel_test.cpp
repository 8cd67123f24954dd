// The Linux backend's own calls against emulated hidraw nodes: udev enumeration and the
// attributes, the channel (open, write, read, poll, ioctl) with its deep queue, a plate that
// vanishes, and a refused open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/plate_vendor_id.h"
#include "platform/linux/linux_errors.h"
#include "platform/linux/linux_system_calls.h"
#include "sim/protocol_codes.h"
#include "support/hidraw_emulation/emulated_plates.h"
#include "transport/hid_discovery.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace HID_USB_Functions;

constexpr auto kPlateVendor = static_cast<std::uint16_t>(PlateVendorID);
constexpr std::uint32_t kGuardMs = 5000;  // no wait here may take longer

sim::Device& plugPlate(emulation::EmulatedPlates& plates, std::uint16_t version) {
    return plates.bus().plugPlate({}, sim::DeviceOptions{kPlateVendor, 1, version});
}

class HidrawChannelTest : public ::testing::Test {
protected:
    std::vector<std::string> reports;
    emulation::EmulatedPlates plates;
    LinuxSystemCalls sys{LinuxSystemOptions{kPlateVendor}};

    HidrawChannelTest() {
        sys.setReporter([this](const std::string&, const std::string& text) { reports.push_back(text); });
    }
};

TEST_F(HidrawChannelTest, WalkListsTheNodesInOrderAndDiscoveryMatchesVendorProductAndVersion) {
    plugPlate(plates, 0x0100);
    plates.bus().plugOther(sim::DeviceOptions{0x046D, 0xC52B});
    plugPlate(plates, 0x0200);
    plates.expose();

    std::vector<std::string> walked;
    EXPECT_TRUE(EnumHidInterfaces(sys, [&](const std::string& path) {
        walked.push_back(path);
        return true;
    }));
    EXPECT_THAT(walked, ElementsAre("/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"));

    PathList paths;
    EXPECT_EQ(FindHidDevices(sys, PlateVendorID, 1, 0, paths), 2);
    EXPECT_THAT(paths, ElementsAre("/dev/hidraw0", "/dev/hidraw2"));
    EXPECT_EQ(FindHidDevices(sys, PlateVendorID, 1, 0x0200, paths), 1);
    EXPECT_THAT(paths, ElementsAre("/dev/hidraw2"));
}

TEST_F(HidrawChannelTest, CommandAndReplyCrossTheNodeOfAnOpenPlateWithADeepQueue) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();

    const Handle device = OpenHidDevice(sys, node, true);
    ASSERT_NE(device, kInvalidHandle);
    std::uint32_t depth = 0;
    EXPECT_TRUE(sys.HidD_GetNumInputBuffers(device, depth));
    EXPECT_EQ(depth, 4096u);
    HidAttributes attributes;
    ASSERT_TRUE(sys.HidD_GetAttributes(device, attributes));
    EXPECT_EQ(attributes.vendorId, kPlateVendor);
    EXPECT_EQ(attributes.productId, 1);
    EXPECT_EQ(attributes.versionNumber, 0x0100);

    const Handle event = CreateReportEvent(sys);
    ByteArray report(0, 16);
    report[1] = sim::command::kGetFirmwareVersion;
    ASSERT_TRUE(WriteReport(sys, device, report, 17, event, 1000));
    ByteArray reply(0, 16);
    ASSERT_TRUE(ReadReport(sys, device, reply, 17, event, kGuardMs));
    EXPECT_EQ(reply[0], 0);  // the report ID that hidraw leaves out
    EXPECT_EQ(reply[1], sim::reply::kFirmwareVersion);
    EXPECT_EQ(reply[2], 2);
    EXPECT_EQ(reply[3], 1);

    // Nothing more comes: the read times out.
    EXPECT_FALSE(ReadReport(sys, device, reply, 17, event, 50));
    CloseEventHandle(sys, event);
    EXPECT_EQ(CloseDeviceHandle(sys, device), 1);
}

// usbhid holds a write to a plate that takes no report for 5 s. The transfer ends at its own
// timeout; the kernel's write goes on, the node's later writes wait behind it (one cancelled
// meanwhile never reaches the plate, though its buffer is gone), and closing the node does not
// wait for it.
TEST_F(HidrawChannelTest, WriteTheKernelHoldsEndsAtItsTimeoutAndKeepsLaterWritesQueuedBehindIt) {
    sim::Device& plate = plugPlate(plates, 0x0100);
    plate.firmware->faults().writesNeverComplete = {sim::command::kConverterSync};
    const Handle device = OpenHidDevice(sys, plates.expose().front(), true);
    ASSERT_NE(device, kInvalidHandle);
    const Handle event = CreateReportEvent(sys);
    const auto writeCommand = [&](std::uint8_t code, std::uint32_t timeoutMs) {
        ByteArray report(0, 16);
        report[1] = code;
        return WriteReport(sys, device, report, 17, event, timeoutMs);
    };
    const auto commandsSeen = [&](std::uint8_t code) {
        int count = 0;
        plates.files().withDevices([&] { count = plate.firmware->commandCounts()[code]; });
        return count;
    };

    EXPECT_FALSE(writeCommand(sim::command::kConverterSync, 50));
    EXPECT_EQ(plates.files().heldWrites("hidraw0"), 1u);
    EXPECT_FALSE(writeCommand(sim::command::kSetEncoder, 50));
    EXPECT_EQ(plates.files().heldWrites("hidraw0"), 1u);  // the second waits in the backend

    EXPECT_TRUE(writeCommand(sim::command::kGetFirmwareVersion, 2 * 5000));  // once the kernel gave up
    EXPECT_EQ(plates.files().heldWrites("hidraw0"), 0u);
    EXPECT_EQ(commandsSeen(sim::command::kSetEncoder), 0);
    EXPECT_EQ(commandsSeen(sim::command::kGetFirmwareVersion), 1);

    EXPECT_FALSE(writeCommand(sim::command::kConverterSync, 50));
    CloseEventHandle(sys, event);
    EXPECT_EQ(CloseDeviceHandle(sys, device), 1);
    EXPECT_EQ(plates.files().heldWrites("hidraw0"), 1u);  // closed without waiting for it
}

// A plate with two HID interfaces has two nodes with its vendor and product: the one whose
// report descriptor is a plate's is the plate; two such give a warning and the first counts.
TEST_F(HidrawChannelTest, PlateWithTwoInterfacesIsFoundOnce) {
    struct Row {
        const char* second;
        emulation::NodeFormat format;
        std::size_t warnings;
    };
    const Row rows[] = {
        {"a keyboard", {.plateDescriptor = false}, 0},
        {"a plate's too", {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.second);
        reports.clear();
        plugPlate(plates, 0x0100);
        const std::string plate = plates.expose().front();
        plates.addInterface(plate, row.format);

        PathList paths;
        EXPECT_EQ(FindHidDevices(sys, PlateVendorID, 1, 0, paths), 1);
        EXPECT_THAT(paths, ElementsAre(plate));
        EXPECT_EQ(reports.size(), row.warnings);
        if (row.warnings != 0) {
            EXPECT_THAT(reports[0], HasSubstr(plate + " is used as the plate"));
        }
        plates.unplug(plate);  // both interfaces go
    }
}

// The report descriptor, read at open, says how the plate's reports cross the node.
TEST_F(HidrawChannelTest, NumberedReportsKeepTheirIdBothWays) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    plates.setFormat(node, {.reportId = 5});
    const Handle device = OpenHidDevice(sys, node, true);
    ASSERT_NE(device, kInvalidHandle);
    const Handle event = CreateReportEvent(sys);
    ByteArray report(0, 16);  // report ID 0, as the core writes every command
    report[1] = sim::command::kGetFirmwareVersion;
    ASSERT_TRUE(WriteReport(sys, device, report, 17, event, 1000));
    ByteArray reply(0, 16);
    ASSERT_TRUE(ReadReport(sys, device, reply, 17, event, kGuardMs));  // the plate took the command
    EXPECT_EQ(reply[0], 5);  // the ID hidraw hands over, not one put in front of it
    EXPECT_EQ(reply[1], sim::reply::kFirmwareVersion);
    CloseEventHandle(sys, event);
    CloseDeviceHandle(sys, device);
}

TEST_F(HidrawChannelTest, ShortReportIsPaddedWithZerosAndSaysHowManyBytesCame) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    plates.setFormat(node, {.inputLength = 2});  // code and the major version only
    const Handle device = OpenHidDevice(sys, node, true);
    ASSERT_NE(device, kInvalidHandle);
    const Handle event = CreateReportEvent(sys);
    ByteArray command(0, 16);
    command[1] = sim::command::kGetFirmwareVersion;
    ASSERT_TRUE(WriteReport(sys, device, command, 17, event, 1000));

    std::uint8_t reply[17];
    std::fill(std::begin(reply), std::end(reply), std::uint8_t{0xEE});  // what an earlier report left
    Overlapped overlapped;
    overlapped.event = event;
    std::uint32_t transferred = 0;
    sys.ResetEvent(event);  // the write signalled it
    if (!sys.ReadFile(device, reply, sizeof reply, &transferred, &overlapped)) {
        ASSERT_EQ(sys.GetLastError(), win::kErrorIoPending);
        ASSERT_EQ(sys.WaitForSingleObject(event, kGuardMs), win::kWaitObject0);
        ASSERT_TRUE(sys.GetOverlappedResult(device, overlapped, transferred, false));
    }
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(reply[1], sim::reply::kFirmwareVersion);
    EXPECT_EQ(reply[2], 2);
    EXPECT_THAT(std::vector<std::uint8_t>(reply + 3, reply + 17), ::testing::Each(0));
    EXPECT_EQ(sys.shortReports(device), 1u);
    CloseEventHandle(sys, event);
    CloseDeviceHandle(sys, device);
}

TEST_F(HidrawChannelTest, DeviceWhoseDescriptorIsNotAPlatesIsRefusedWithAClearLine) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    plates.setFormat(node, {.plateDescriptor = false});
    EXPECT_EQ(sys.CreateFileA(node, win::kGenericRead | win::kGenericWrite, 3, win::kOpenExisting,
                              win::kFileFlagOverlapped),
              kInvalidHandle);
    EXPECT_EQ(sys.GetLastError(), kErrorNotSupported);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("not a force plate's"));
}

// hidraw hands out what was queued before the device left, and only then EIO.
TEST_F(HidrawChannelTest, NodeOfAnUnpluggedPlateGivesItsQueuedReportsBeforeEio) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    const int raw = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    std::uint8_t command[17] = {0, sim::command::kGetFirmwareVersion};
    ASSERT_EQ(::write(raw, command, sizeof command), 17);
    pollfd ready{raw, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, static_cast<int>(kGuardMs)), 1);

    plates.unplug(node);
    std::uint8_t reply[64];
    EXPECT_EQ(::read(raw, reply, sizeof reply), 16);
    EXPECT_EQ(reply[0], sim::reply::kFirmwareVersion);
    EXPECT_EQ(::read(raw, reply, sizeof reply), -1);
    EXPECT_EQ(errno, EIO);
    ::close(raw);
}

TEST_F(HidrawChannelTest, PlateThatVanishesFailsThePendingReadAndEveryLaterCallAsNotConnected) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    const Handle device = OpenHidDevice(sys, node, true);
    ASSERT_NE(device, kInvalidHandle);
    const Handle event = CreateReportEvent(sys);
    Overlapped overlapped;
    overlapped.event = event;
    std::uint8_t buffer[17];
    ASSERT_FALSE(sys.ReadFile(device, buffer, sizeof buffer, nullptr, &overlapped));
    ASSERT_EQ(sys.GetLastError(), win::kErrorIoPending);

    plates.unplug(node);

    ASSERT_EQ(sys.WaitForSingleObject(event, kGuardMs), win::kWaitObject0);
    std::uint32_t transferred = 0;
    EXPECT_FALSE(sys.GetOverlappedResult(device, overlapped, transferred, false));
    EXPECT_EQ(sys.GetLastError(), win::kErrorDeviceNotConnected);
    EXPECT_FALSE(sys.ReadFile(device, buffer, sizeof buffer, nullptr, &overlapped));
    EXPECT_EQ(sys.GetLastError(), win::kErrorDeviceNotConnected);
    EXPECT_FALSE(sys.WriteFile(device, buffer, sizeof buffer, nullptr, &overlapped));
    EXPECT_EQ(sys.GetLastError(), win::kErrorDeviceNotConnected);
    HidAttributes attributes;
    EXPECT_FALSE(sys.HidD_GetAttributes(device, attributes));
    EXPECT_EQ(sys.GetLastError(), win::kErrorDeviceNotConnected);
    EXPECT_EQ(OpenHidDevice(sys, node, true), kInvalidHandle);
    EXPECT_TRUE(sys.CloseHandle(device));
}

// A plate whose node cannot be opened is reported once, with the cause and what to do about it;
// other devices' refusals stay quiet.
TEST_F(HidrawChannelTest, RefusedOpenOfAPlateIsReportedOnceWithItsCauseAndOtherDevicesStayQuiet) {
    struct Row {
        int errnum;
        std::uint32_t code;
        const char* says;
    };
    const Row rows[] = {
        {EACCES, kErrorAccessDenied, "70-ravurevare-plates.rules"},
        {EBUSY, kErrorBusy, "bandwidth"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        reports.clear();
        plugPlate(plates, 0x0100);
        plates.bus().plugOther(sim::DeviceOptions{0x046D, 0xC52B});
        const auto nodes = plates.expose();
        for (const auto& node : nodes) plates.refuseOpens(node, row.errnum);

        for (const auto& node : nodes) {
            EXPECT_EQ(sys.CreateFileA(node, win::kGenericRead | win::kGenericWrite, 3, win::kOpenExisting,
                                      win::kFileFlagOverlapped),
                      kInvalidHandle);
            EXPECT_EQ(sys.GetLastError(), row.code);
            EXPECT_EQ(OpenHidDevice(sys, node, true), kInvalidHandle);
        }

        ASSERT_EQ(reports.size(), 1u);
        EXPECT_THAT(reports[0], HasSubstr(nodes[0]));
        EXPECT_THAT(reports[0], HasSubstr(row.says));
    }
}

// Every program on a node receives every report: a second program's acquisition handle is
// refused while the first holds the plate, naming the holder, and has it once the first lets go.
TEST_F(HidrawChannelTest, SecondProgramCannotTakeAPlateInUseAndIsToldWhoHasIt) {
    plugPlate(plates, 0x0100);
    const std::string node = plates.expose().front();
    const Handle first = OpenHidDevice(sys, node, true);
    ASSERT_NE(first, kInvalidHandle);

    LinuxSystemCalls other{LinuxSystemOptions{kPlateVendor}};
    std::vector<std::string> told;
    other.setReporter([&](const std::string&, const std::string& text) { told.push_back(text); });
    EXPECT_EQ(OpenHidDevice(other, node, true), kInvalidHandle);
    EXPECT_EQ(other.CreateFileA(node, win::kGenericRead | win::kGenericWrite, 3, win::kOpenExisting,
                                win::kFileFlagOverlapped),
              kInvalidHandle);
    EXPECT_EQ(other.GetLastError(), kErrorSharingViolation);
    ASSERT_EQ(told.size(), 1u);  // once, however often it is tried
    EXPECT_THAT(told[0], HasSubstr("in use by another program"));
    EXPECT_THAT(told[0], HasSubstr("(pid " + std::to_string(::getpid()) + ")"));
    const Handle plain = OpenHidDevice(other, node, false);  // only the acquisition is exclusive
    EXPECT_NE(plain, kInvalidHandle);
    CloseDeviceHandle(other, plain);

    EXPECT_EQ(CloseDeviceHandle(sys, first), 1);
    const Handle second = OpenHidDevice(other, node, true);
    EXPECT_NE(second, kInvalidHandle);
    CloseDeviceHandle(other, second);
}

}  // namespace
}  // namespace ravurevare::platform
