// The device channel over the simulated HID stack (and, where a test must see that no system
// call is made at all, over a strict mock of the seam).

#include "transport/hid_usb_functions.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/sim_system_calls.h"
#include "services/clock.h"
#include "sim/sim_bus.h"
#include "support/mock_system_calls.h"

namespace ravurevare {
namespace {

using namespace HID_USB_Functions;
using platform::kInvalidHandle;
using ::testing::StrictMock;

// Command codes in the byte after the report number. A request goes at index 1 of a zero-based
// buffer, and the plate's answer has the reply code there, then its firmware major and minor
// numbers.
constexpr std::uint8_t kFirmwareVersionRequest = 7;
constexpr std::uint8_t kFirmwareVersionReply = 3;

// One message box the simulated system would have shown. The reporter collects them, so an empty
// list means nothing was reported.
struct Box {
    std::string caption;
    std::string text;
};

struct Sent {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Each test gets a fresh virtual clock, simulated bus and system-call layer. Clock and bus are
// declared before sys because members are built in declaration order and sys is built from both.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() {
        sys.setReporter([this](const std::string& caption, const std::string& text) {
            boxes.push_back({caption, text});
        });
        bus.setObserver([this](sim::Micros, sim::Direction direction, const std::string& path,
                               const std::uint8_t* bytes, std::size_t size) {
            // Only traffic toward the plate is kept, so `sent` lists writes and never the plate's
            // replies.
            if (direction == sim::Direction::ToPlate) sent.push_back({path, {bytes, bytes + size}});
        });
    }

    sim::Device& plugPlate(sim::PlateConfig config = {}, sim::DeviceOptions options = {}) {
        // Every plate plugged here gets this vendor and product id, whatever the caller's options
        // said; all other options pass through.
        options.vendorId = 0x2B9F;
        options.productId = 1;
        return bus.plugPlate(std::move(config), std::move(options));
    }

    // Overlapped handle and report event on a plate.
    std::pair<platform::Handle, platform::Handle> openOverlapped(const std::string& path) {
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros return from the function
        // and need a void one. A failed open still hands the invalid handle back to the test.
        const auto device = OpenHidDevice(sys, path, true);
        const auto event = CreateReportEvent(sys);
        EXPECT_NE(device, kInvalidHandle);
        EXPECT_NE(event, 0);
        return {device, event};
    }

    void requestFirmwareVersion(platform::Handle device, platform::Handle event) {
        // Bounds 0 to 16 hold 17 bytes, and byte 0 stays zero. An ASSERT failing here returns only
        // from this helper, and the calling test goes on.
        ByteArray request(0, 16);
        request[1] = kFirmwareVersionRequest;
        ASSERT_TRUE(WriteReport(sys, device, request, 2, event, 1000));
    }

    // Waits in the simulated stack advance this clock, so tests measure time as differences of
    // now() in microseconds. The 1000 ms timeout passed to transfers shows as 1'000'000.
    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    std::vector<Box> boxes;
    std::vector<Sent> sent;
};

TEST_F(ChannelTest, WalkYieldsPresentInterfacesInIndexOrder) {
    const std::string first = plugPlate().options.path;
    // A non-plate device sits between the two plates and is then unplugged, so the walk must skip
    // its gap and still yield first before third.
    const std::string gone = bus.plugOther({.vendorId = 0x046D, .productId = 0xC077}).options.path;
    const std::string third = plugPlate().options.path;
    bus.unplug(gone);

    std::vector<std::string> paths;
    EXPECT_TRUE(EnumHidInterfaces(sys, [&](const std::string& p) {
        paths.push_back(p);
        return true;
    }));
    EXPECT_EQ(paths, (std::vector<std::string>{first, third}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ChannelTest, WalkWithoutDeviceListReportsItOnce) {
    plugPlate();
    // Makes the device-list request fail with system error 2. The box text names the failing call,
    // the code and the system's text for that code.
    bus.deviceListError = 2;
    int visited = 0;
    EXPECT_FALSE(EnumHidInterfaces(sys, [&](const std::string&) { return ++visited, true; }));
    EXPECT_EQ(visited, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "RAVUREVARE");
    EXPECT_EQ(boxes[0].text,
              "An error occurred in the DLL Support Module\r\nSetupDiClassDevs: lResult = 2 - "
              "The system cannot find the file specified.");
}

TEST_F(ChannelTest, OpenMatchesThePathExactly) {
    const std::string path = plugPlate().options.path;
    std::string upper = path;
    // std::toupper needs an unsigned char value, because a negative char would be undefined; hence
    // the cast.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const struct {
        const char* what;
        std::string path;
        bool opens;
    } cases[] = {
        {"exact path", path, true},
        {"other letter case", upper, false},
        {"path with a trailing blank", path + " ", false},
        {"unknown path", "\\\\?\\hid#vid_0000&pid_0000#0#{x}", false},
    };
    for (const auto& c : cases) {
        const auto handle = OpenHidDevice(sys, c.path, false);
        EXPECT_EQ(handle != kInvalidHandle, c.opens) << c.what;
        // Close runs for the failures too, and closing the invalid handle makes no system call, as
        // ChannelWithoutHandle shows.
        CloseDeviceHandle(sys, handle);
    }
}

TEST_F(ChannelTest, EmptyPathFailsWithoutAskingForTheDeviceList) {
    bus.deviceListError = 2;  // a device-list request would show a box
    // An empty box list proves the open failed before any device-list lookup.
    EXPECT_EQ(OpenHidDevice(sys, "", true), kInvalidHandle);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ChannelTest, FailedOpenGivesInvalidHandle) {
    // The first open is made to fail and the second succeeds, so a failed open leaves nothing
    // behind that blocks the next one.
    const std::string path = plugPlate({}, {.failingOpens = 1}).options.path;
    EXPECT_EQ(OpenHidDevice(sys, path, true), kInvalidHandle);
    EXPECT_NE(OpenHidDevice(sys, path, true), kInvalidHandle);
}

// Depths are tried by halving from 4096 until the driver accepts one. With a maximum of 100, 4096
// down to 128 are refused and 64 is kept; below 32 nothing is accepted and the depth stays 32.
TEST_F(ChannelTest, InputQueueIsTheDeepestTheDriverAccepts) {
    const struct {
        std::uint32_t driverMaximum;
        std::uint32_t expected;
    } cases[] = {
        {4096, 4096},
        {512, 512},  // 4096, 2048 and 1024 refused
        {100, 64},
        {32, 32},
        {20, 32},  // nothing below the driver's own depth is asked for
    };
    for (const auto& c : cases) {
        const std::string path = plugPlate({}, {.maxInputBuffers = c.driverMaximum}).options.path;
        const auto handle = OpenHidDevice(sys, path, true);
        EXPECT_EQ(sys.inputBuffers(handle), c.expected) << "driver maximum " << c.driverMaximum;
    }
}

// Bytes past the length are zeroed in the buffer and on the wire, and a longer length grows the
// buffer with zeros. With 17 elements and length 3, bytes 0 to 2 stay 0xAA, bytes 3 to 16 become 0
// and all 17 are sent.
TEST_F(ChannelTest, WriteSendsTheWholeBufferSizedToTheLength) {
    const std::string path = bus.plugOther({.vendorId = 1, .productId = 2}).options.path;
    const auto device = OpenHidDevice(sys, path, true);
    const auto event = CreateReportEvent(sys);

    const struct {
        const char* what;
        std::int32_t lower;
        std::int32_t elements;
        std::int32_t length;
        std::size_t sentBytes;
    } cases[] = {
        {"short command in a report buffer", 0, 17, 3, 17},
        {"length beyond the buffer grows it", 0, 17, 20, 20},
        {"length -1 sends the whole buffer", 0, 17, -1, 17},
        {"lower bound kept", 5, 17, 3, 17},
        {"upper bound at the top of the range", std::numeric_limits<std::int32_t>::max() - 16, 17, 3, 17},
    };
    for (const auto& c : cases) {
        // Bounds are inclusive, so lower + elements - 1 is the upper bound; the last case puts it
        // exactly at the int32 maximum.
        ByteArray buffer(c.lower, c.lower + (c.elements - 1));
        for (auto& b : buffer.elements()) b = 0xAA;
        sent.clear();
        ASSERT_TRUE(WriteReport(sys, device, buffer, c.length, event, 1000)) << c.what;
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].bytes.size(), c.sentBytes) << c.what;
        EXPECT_EQ(buffer.lbound(), c.lower) << c.what;
        EXPECT_EQ(static_cast<std::size_t>(buffer.count()), c.sentBytes) << c.what;
        // Length -1 keeps every element; otherwise only the first min(length, elements) keep 0xAA.
        const std::int32_t kept = c.length < 0 ? c.elements : std::min(c.length, c.elements);
        for (std::int32_t i = 0; i < buffer.count(); ++i) {
            const std::uint8_t expected = i < kept ? 0xAA : 0x00;
            EXPECT_EQ(buffer[c.lower + i], expected) << c.what << " byte " << i;
            EXPECT_EQ(sent[0].bytes[static_cast<std::size_t>(i)], expected) << c.what << " byte " << i;
        }
    }
}

TEST_F(ChannelTest, BufferThatCannotGrowBeyondTheTopOfTheRangeFailsTheTransfer) {
    // Bounds kTop-2 to kTop hold three elements. Length 20 would need an upper bound of kTop+17
    // and length 17 one of kTop+14, both beyond int32, so both transfers fail before sending and
    // the buffer is left as it was.
    const auto [device, event] = openOverlapped(plugPlate().options.path);
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    ByteArray buffer(kTop - 2, kTop);
    buffer[kTop] = 0xAA;
    EXPECT_FALSE(WriteReport(sys, device, buffer, 20, event, 1000));
    EXPECT_FALSE(ReadReport(sys, device, buffer, 17, event, 1000));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(buffer.lbound(), kTop - 2);
    EXPECT_EQ(buffer.count(), 3);
    EXPECT_EQ(buffer[kTop], 0xAA);
}

TEST_F(ChannelTest, ReadReplacesAShortBufferAndDeliversTheReport) {
    const auto [device, event] = openOverlapped(plugPlate({.firmwareMajor = 2, .firmwareMinor = 7}).options.path);
    requestFirmwareVersion(device, event);

    // The 3-element buffer comes back with 17 elements from the same lower bound, so report byte k
    // sits at buffer[3 + k]: the reply code at 4, major 2 at 5 and minor 7 at 6.
    ByteArray buffer(3, 5);
    buffer[3] = 0x55;
    ASSERT_TRUE(ReadReport(sys, device, buffer, 17, event, 1000));
    EXPECT_EQ(buffer.lbound(), 3);
    EXPECT_EQ(buffer.count(), 17);
    EXPECT_EQ(buffer[4], kFirmwareVersionReply);
    EXPECT_EQ(buffer[5], 2);
    EXPECT_EQ(buffer[6], 7);
}

TEST_F(ChannelTest, ReadWaitsOnlyUntilTheReportArrives) {
    const auto [device, event] = openOverlapped(plugPlate({.replyLatency = 250'000}).options.path);
    requestFirmwareVersion(device, event);
    const auto start = clock.now();
    ByteArray buffer(0, 16);
    ASSERT_TRUE(ReadReport(sys, device, buffer, 17, event, 1000));
    // Exactly the 250 ms latency passes, not the 1000 ms timeout.
    EXPECT_EQ(clock.now() - start, 250'000);
    EXPECT_EQ(buffer[1], kFirmwareVersionReply);
}

TEST_F(ChannelTest, ReadThatTimesOutIsCancelledAndFails) {
    const auto [device, event] = openOverlapped(plugPlate().options.path);
    const auto start = clock.now();
    ByteArray buffer(0, 16);
    // No request was sent, so no report comes and the read waits out the full timeout.
    EXPECT_FALSE(ReadReport(sys, device, buffer, 17, event, 1000));
    EXPECT_EQ(clock.now() - start, 1'000'000);

    // The cancelled read is gone: a later reply goes to the next read, not to a stale one.
    requestFirmwareVersion(device, event);
    ASSERT_TRUE(ReadReport(sys, device, buffer, 17, event, 1000));
    EXPECT_EQ(buffer[1], kFirmwareVersionReply);
}

TEST_F(ChannelTest, ReportThatBeatsTheCancelIsReturned) {
    const auto [device, event] =
        openOverlapped(plugPlate({.replyLatency = 1'500'000}, {.cancelLosesRace = true}).options.path);
    requestFirmwareVersion(device, event);
    ByteArray buffer(0, 16);
    EXPECT_TRUE(ReadReport(sys, device, buffer, 17, event, 1000));
    EXPECT_EQ(buffer[1], kFirmwareVersionReply);
}

TEST_F(ChannelTest, WriteThatNeverCompletesTimesOut) {
    sim::Device& plate = plugPlate();
    // The plate never completes a write, so WriteReport fails after the full timeout and the
    // observer records nothing.
    plate.firmware->faults().allWritesNeverComplete = true;
    const auto [device, event] = openOverlapped(plate.options.path);
    const auto start = clock.now();
    ByteArray request(0, 16);
    request[1] = kFirmwareVersionRequest;
    EXPECT_FALSE(WriteReport(sys, device, request, 2, event, 1000));
    EXPECT_EQ(clock.now() - start, 1'000'000);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ChannelTest, TransferToAGoneDeviceFailsAtOnce) {
    sim::Device& plate = plugPlate();
    const auto [device, event] = openOverlapped(plate.options.path);
    bus.unplug(plate.options.path);
    const auto start = clock.now();
    ByteArray buffer(0, 16);
    EXPECT_FALSE(WriteReport(sys, device, buffer, 2, event, 1000));
    EXPECT_FALSE(ReadReport(sys, device, buffer, 17, event, 1000));
    // No time passes: both transfers fail at once on an unplugged device rather than waiting out
    // the timeout.
    EXPECT_EQ(clock.now(), start);
}

TEST_F(ChannelTest, PendingReadFailsWhenTheDeviceGoesAway) {
    sim::Device& plate = plugPlate();
    const auto [device, event] = openOverlapped(plate.options.path);
    ByteArray buffer(0, 16);
    platform::Overlapped overlapped;
    overlapped.event = event;
    // Calls the simulated seam directly. An overlapped read with nothing to read returns false
    // with the pending error, and its byte count would come later from GetOverlappedResult.
    ASSERT_FALSE(sys.ReadFile(device, buffer.data(), 17, nullptr, &overlapped));
    ASSERT_EQ(sys.GetLastError(), platform::win::kErrorIoPending);
    bus.unplug(plate.options.path);
    std::uint32_t transferred = 0;
    // Waiting on the pending read after the unplug ends it with the device-not-connected error.
    EXPECT_FALSE(sys.GetOverlappedResult(device, overlapped, transferred, true));
    EXPECT_EQ(sys.GetLastError(), platform::win::kErrorDeviceNotConnected);
}

TEST(ChannelWithoutHandle, TransfersAndCloseMakeNoSystemCall) {
    StrictMock<testing::MockSystemCalls> sys;  // any call fails the test
    ByteArray buffer(0, 16);
    // With the invalid device handle, no transfer or close reaches the system, so the event
    // argument is never looked at.
    EXPECT_FALSE(WriteReport(sys, kInvalidHandle, buffer, 17, 4, 1000));
    EXPECT_FALSE(ReadReport(sys, kInvalidHandle, buffer, 17, 4, 1000));
    EXPECT_EQ(CloseDeviceHandle(sys, kInvalidHandle), 0);
}

TEST_F(ChannelTest, SystemErrorTexts) {
    EXPECT_EQ(GetSystemErrorText(sys, 2), "The system cannot find the file specified.");
    EXPECT_EQ(GetSystemErrorText(sys, 997), "Overlapped I/O operation is in progress.");
    // A code the system has no text for gives an empty string.
    EXPECT_EQ(GetSystemErrorText(sys, 0x7FFF1234), "");
}

TEST(ReportApiError, ShowsABoxExceptForSuccessAndPendingIo) {
    const struct {
        std::uint32_t lastError;
        bool shown;
    } cases[] = {{0, false}, {997, false}, {2, true}, {0x7FFF1234, true}};
    for (const auto& c : cases) {
        StrictMock<testing::MockSystemCalls> sys;
        EXPECT_CALL(sys, GetLastError()).WillRepeatedly(::testing::Return(c.lastError));
        // WillOnce alone means exactly one call, so the text is formatted in every case, even when
        // no box is shown. The box reads " - Some text.", which shows the trailing CR LF is
        // dropped; where formatting returns 0, it reads " - ".
        EXPECT_CALL(sys, FormatMessageA(0x1000, c.lastError, 0, ::testing::_, 1024))
            .WillOnce([](auto, std::uint32_t code, auto, char* buffer, std::uint32_t) -> std::uint32_t {
                if (code == 0x7FFF1234) return 0;
                const char* text = "Some text.\r\n";
                std::strcpy(buffer, text);
                return static_cast<std::uint32_t>(std::strlen(text));
            });
        if (c.shown) {
            const std::string text = c.lastError == 2 ? " - Some text." : " - ";
            EXPECT_CALL(sys, MessageBoxA("An error occurred in the DLL Support Module\r\nCloseHandle: lResult = " +
                                             std::to_string(c.lastError) + text,
                                         "RAVUREVARE", 48u));
        }
        ReportApiError(sys, "CloseHandle");
        ::testing::Mock::VerifyAndClearExpectations(&sys);
    }
}

}  // namespace
}  // namespace ravurevare
