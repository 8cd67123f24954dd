// Discovery over the simulated HID stack, and over a mock of the seam where a test must see the
// exact calls (the probe open's flags, the attributes record's size, a failing close).

#include "transport/hid_discovery.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/sim_system_calls.h"
#include "services/clock.h"
#include "sim/sim_bus.h"
#include "support/mock_system_calls.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare {
namespace {

using namespace HID_USB_Functions;
using namespace platform::win;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

// Both ids fit in a positive int16; every plug() default uses them and every find() searches for
// them.
constexpr std::int16_t kVendor = 0x2B9F;
constexpr std::int16_t kProduct = 1;

// Each test gets a simulated bus and system calls built over it and a virtual clock, and every
// message-box text the calls report is collected in boxes.
class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() {
        // The first string passed to the reporter is ignored; only the text is kept.
        sys.setReporter([this](const std::string&, const std::string& text) { boxes.push_back(text); });
    }

    // A zero vendor or product id is replaced by the fixture's, so a test can override one id but
    // cannot plug id 0 this way. Returns the path the device was plugged under.
    std::string plug(std::uint16_t version, sim::DeviceOptions options = {}) {
        if (options.vendorId == 0) options.vendorId = kVendor;
        if (options.productId == 0) options.productId = kProduct;
        options.versionNumber = version;
        return bus.plugOther(std::move(options)).options.path;
    }

    // Asserts the count that FindHidDevices returns and hands back the paths it wrote.
    PathList find(std::int16_t version, std::int32_t expectedCount) {
        PathList paths;
        EXPECT_EQ(FindHidDevices(sys, kVendor, kProduct, version, paths), expectedCount);
        return paths;
    }

    services::VirtualClock clock;
    sim::SimBus bus;
    // Declared after bus and clock, so both are constructed before sys is built from them.
    platform::SimSystemCalls sys{bus, clock};
    std::vector<std::string> boxes;
};

TEST_F(DiscoveryTest, NoInterfaceGivesZeroAndOneEmptyPath) {
    PathList paths{"stale", "entries"};
    // No match returns 0 and replaces the list with a single empty string, discarding the stale
    // entries.
    EXPECT_EQ(FindHidDevices(sys, kVendor, kProduct, 0, paths), 0);
    EXPECT_EQ(paths, PathList{""});

    // A device with other ids is not counted.
    bus.plugOther({.vendorId = 0x046D, .productId = 0xC077});
    EXPECT_EQ(find(0, 0), PathList{""});
}

// Version 0 acts as a wildcard; any other version must equal the device's.
TEST_F(DiscoveryTest, VersionZeroMatchesAnyVersionOtherwiseOnlyItsOwn) {
    const std::string v1 = plug(0x0100);
    const std::string v5 = plug(5);
    EXPECT_EQ(find(0, 2), (PathList{v1, v5}));
    EXPECT_EQ(find(5, 1), PathList{v5});
    EXPECT_EQ(find(7, 0), PathList{""});
}

// Paths come back in plug order; the other vendor's device and the unplugged one are skipped.
TEST_F(DiscoveryTest, FoundPathsFollowTheInterfaceOrder) {
    const std::string first = plug(1);
    bus.plugOther({.vendorId = 0x046D, .productId = 0xC077});
    const std::string second = plug(2);
    const std::string gone = plug(3);
    const std::string third = plug(4);
    bus.unplug(gone);
    EXPECT_EQ(find(0, 3), (PathList{first, second, third}));
}

TEST_F(DiscoveryTest, PathsComeBackWithoutOuterBlanks) {
    const std::string padded = "  \\\\?\\hid#vid_2b9f&pid_0001#padded ";
    plug(1, {.path = padded});
    EXPECT_EQ(find(0, 1), PathList{"\\\\?\\hid#vid_2b9f&pid_0001#padded"});
}

// An interface that cannot be opened is judged by the vendor and product tokens of its path:
// "vid_" and "pid_" with four upper-case hexadecimal digits, found in any letter case, whatever
// the version filter says.
TEST_F(DiscoveryTest, UnopenableInterfaceCountsByThePathTokens) {
    struct Case {
        std::string path;
        bool counted;
    };
    const Case cases[] = {
        {"\\\\?\\hid#vid_2b9f&pid_0001#lower", true},
        {"\\\\?\\HID#VID_2B9F&PID_0001#upper", true},
        {"\\\\?\\hid#pid_0001&vid_2B9f#swapped", true},
        {"\\\\?\\hid#vid_2b9f&pid_1#unpadded", false},
        {"\\\\?\\hid#vid_2b9f&pid_0002#otherproduct", false},
        {"\\\\?\\hid#vid_2b9f#noproducttoken", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh bus for each case, so paths plugged by earlier cases are not counted.
        sim::SimBus isolated;
        platform::SimSystemCalls isolatedSys{isolated, clock};
        // Version 9 on the device and 5 in the filter: the attributes would never match.
        isolated.plugOther({.vendorId = kVendor, .productId = kProduct, .versionNumber = 9,
                            .failingOpens = -1, .path = c.path});
        PathList paths;
        // Only path tokens decide here: "pid_1" lacks four digits and "pid_0002" names another
        // product, while swapped token order still counts.
        EXPECT_EQ(FindHidDevices(isolatedSys, kVendor, kProduct, 5, paths), c.counted ? 1 : 0);
        // A counted path comes back as given; otherwise the list holds only the empty entry.
        EXPECT_EQ(paths, PathList{c.counted ? c.path : ""});
    }
}

TEST_F(DiscoveryTest, OpenableInterfaceIsJudgedByItsAttributesNotItsPath) {
    // The path names the plate type, but the device reports another product.
    plug(1, {.productId = 0x0002, .path = "\\\\?\\hid#vid_2b9f&pid_0001#liar"});
    // The device opens, so its reported product id 0x0002 rejects it whatever its path says.
    EXPECT_EQ(find(0, 0), PathList{""});
}

TEST_F(DiscoveryTest, MissingDeviceListGivesZeroAndLeavesTheListAlone) {
    plug(1);
    bus.deviceListError = kErrorGenFailure;
    PathList paths{"kept"};
    EXPECT_EQ(FindHidDevices(sys, kVendor, kProduct, 0, paths), 0);
    // Unlike a search with no match, a device-list failure does not reset the list to a single
    // empty entry.
    EXPECT_EQ(paths, PathList{"kept"});
    ASSERT_EQ(boxes.size(), 1u);
    // The failure is reported once, naming the call that failed.
    EXPECT_THAT(boxes[0], HasSubstr("SetupDiClassDevs"));
}

// FindMatchingPaths returns an empty list when nothing matches and nullopt only when the device
// list cannot be built.
TEST_F(DiscoveryTest, FailedDeviceListIsNotAnEmptyOne) {
    EXPECT_EQ(FindMatchingPaths(sys, kVendor, kProduct, 0), PathList{});
    const std::string path = plug(1);
    EXPECT_EQ(FindMatchingPaths(sys, kVendor, kProduct, 0), PathList{path});
    bus.deviceListError = kErrorGenFailure;
    EXPECT_EQ(FindMatchingPaths(sys, kVendor, kProduct, 0), std::nullopt);
}

TEST_F(DiscoveryTest, InterfaceOpenedBeforeAnUnplugStaysDisconnectedWhenTheDeviceComesBack) {
    const std::string path = plug(1);
    const platform::Handle device = OpenHidDevice(sys, path, true);
    EXPECT_TRUE(HidDeviceIsConnected(sys, device));
    bus.unplug(path);
    plug(1, {.path = path});
    // The old handle belongs to the unplugged device and stays disconnected after the same path
    // returns, while a fresh open of that path is connected.
    EXPECT_FALSE(HidDeviceIsConnected(sys, device));
    EXPECT_TRUE(HidDeviceIsConnected(sys, OpenHidDevice(sys, path, true)));
    EXPECT_FALSE(HidDeviceIsConnected(sys, platform::kInvalidHandle));
}

// Vendor 0xABCD, product 0xFFFF and version 0x8001 do not fit a positive int16, so the filters
// pass them as negative int16 values: product -1 stands for 0xFFFF. Version 0 still matches any
// version.
TEST_F(DiscoveryTest, AttributesAreComparedAsSixteenBitPatterns) {
    const std::string path = plug(0x8001, {.vendorId = 0xABCD, .productId = 0xFFFF});
    const auto device = sys.CreateFileA(path, kGenericRead, kFileShareRead, kOpenExisting, 0);
    ASSERT_NE(device, platform::kInvalidHandle);
    const auto vendor = static_cast<std::int16_t>(0xABCD);
    const auto version = static_cast<std::int16_t>(0x8001);
    struct Case {
        std::int16_t vendor, product, version;
        bool matches;
    };
    const Case cases[] = {
        {vendor, -1, version, true},
        {vendor, -1, 0, true},
        {vendor, -1, static_cast<std::int16_t>(0x8002), false},
        {vendor, 1, 0, false},
        {static_cast<std::int16_t>(0xABCE), -1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchHidAttributes(sys, device, c.vendor, c.product, c.version), c.matches)
            << c.vendor << " " << c.product << " " << c.version;
}

TEST(MatchHidAttributesTest, InvalidHandleMakesNoSystemCall) {
    // Because the mock is strict, an invalid handle must be rejected before any system call.
    StrictMock<testing::MockSystemCalls> sys;  // any call fails the test
    EXPECT_FALSE(MatchHidAttributes(sys, platform::kInvalidHandle, kVendor, kProduct, 0));
}

// One interface whose probe handle will not close: the close is reported, the match still counts.
TEST(FindHidDevicesCallsTest, ProbesWithPlainOpenAndReportsAFailedClose) {
    // Calls without expectations are allowed and return defaults.
    NiceMock<testing::MockSystemCalls> sys;
    const std::string path = "\\\\?\\hid#vid_2b9f&pid_0001#probe";
    constexpr platform::Handle kProbe = 0x40;
    ON_CALL(sys, SetupDiGetClassDevsA).WillByDefault(Return(1));
    // Only a call whose third argument is 0 succeeds; the others return gmock's default false, so
    // enumeration yields one interface.
    ON_CALL(sys, SetupDiEnumDeviceInterfaces(_, _, 0u, _)).WillByDefault(Return(true));
    // Follows a two-call size protocol: reports the size needed (a 4-byte header, the path and its
    // terminator) and fails when the buffer is missing or too small, then writes the path after
    // the header.
    ON_CALL(sys, SetupDiGetDeviceInterfaceDetailA)
        .WillByDefault([&](platform::DevInfoList, const platform::DeviceInterfaceData&, std::uint8_t* detail,
                           std::uint32_t size, std::uint32_t* required, platform::DevInfoData*) {
            const auto needed = static_cast<std::uint32_t>(4 + path.size() + 1);
            if (required) *required = needed;
            if (!detail || size < needed) return false;
            std::memcpy(detail + 4, path.c_str(), path.size() + 1);
            return true;
        });
    ON_CALL(sys, SetupDiDestroyDeviceInfoList).WillByDefault(Return(true));
    ON_CALL(sys, GetLastError).WillByDefault(Return(kErrorInvalidHandle));

    // The probe open asks for read and write access, read and write sharing, open-existing and no
    // flags.
    EXPECT_CALL(sys, CreateFileA(path, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                                 kOpenExisting, 0u))
        .WillOnce(Return(kProbe));
    // The attributes record's size field must be 12 before the call.
    EXPECT_CALL(sys, HidD_GetAttributes(kProbe, _)).WillOnce([](platform::Handle, platform::HidAttributes& a) {
        EXPECT_EQ(a.size, 12u);
        a.vendorId = 0x2B9F;
        a.productId = 1;
        a.versionNumber = 0x0100;
        return true;
    });
    // The failed close produces one message naming CloseHandle, and the interface still counts.
    EXPECT_CALL(sys, CloseHandle(kProbe)).WillOnce(Return(false));
    EXPECT_CALL(sys, MessageBoxA(HasSubstr("CloseHandle"), _, _)).Times(1);

    PathList paths;
    EXPECT_EQ(FindHidDevices(sys, kVendor, kProduct, 0, paths), 1);
    EXPECT_EQ(paths, PathList{path});
}

}  // namespace
}  // namespace ravurevare
