// The device channel over the real Win32 calls, on real handles under the test host (Wine or
// Windows). A named pipe with no buffer stands in for a device: a write waits for a reader and a
// read waits for a writer, as a report transfer waits for a silent device.

#include "platform/win32/win32_system_calls.h"

#include <gtest/gtest.h>
#include "platform/win32/windows_headers.h"

#include <string>

#include "common/plate_vendor_id.h"
#include "platform/win32/win32_handles.h"
#include "transport/hid_discovery.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare::platform {
namespace {

using namespace HID_USB_Functions;

constexpr std::uint32_t kShortTimeoutMs = 50;

// The device's end is the client handle the seam opens; the test plays the device at the
// server end. The device's reports are buffered (a report sent is waiting for the next read);
// the host's writes are not (a write waits until the device reads it, which it never does).
class PipeDevice {
public:
    explicit PipeDevice(Win32SystemCalls& sys) : sys_(sys) {
        const std::string name = "\\\\.\\pipe\\ravurevare-channel-" + std::to_string(::GetCurrentProcessId());
        server_ = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 0, 0, nullptr);
        device = sys.CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED);
        event = CreateReportEvent(sys);
    }
    ~PipeDevice() {
        sys_.CloseHandle(event);
        CloseDeviceHandle(sys_, device);
        ::CloseHandle(server_);
    }
    // Sends one report from the device's side; it waits in the pipe for the next read.
    bool send(const std::string& bytes) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        const bool sent = ::WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &overlapped) ||
                          ::GetOverlappedResult(server_, &overlapped, &written, TRUE);
        ::CloseHandle(overlapped.hEvent);
        return sent;
    }
    // Bytes the host wrote that wait for the device to read them.
    DWORD bytesWaitingForDevice() const {
        DWORD available = 0;
        ::PeekNamedPipe(server_, nullptr, 0, nullptr, &available, nullptr);
        return available;
    }
    bool serverValid() const { return server_ != INVALID_HANDLE_VALUE; }

    Handle device = kInvalidHandle;
    Handle event = 0;

private:
    Win32SystemCalls& sys_;
    HANDLE server_ = INVALID_HANDLE_VALUE;
};

TEST(Win32Channel, SilentDeviceTransfersTimeOutAreCancelledAndReturnFalse) {
    Win32SystemCalls sys;
    PipeDevice pipe(sys);
    ASSERT_TRUE(pipe.serverValid());
    ASSERT_NE(pipe.device, kInvalidHandle);
    ASSERT_NE(pipe.event, 0);

    ByteArray report(0, 16);
    report[1] = 0x42;
    EXPECT_FALSE(WriteReport(sys, pipe.device, report, 17, pipe.event, kShortTimeoutMs));

    ByteArray received(0, 16);
    received[0] = 0xAA;
    EXPECT_FALSE(ReadReport(sys, pipe.device, received, 17, pipe.event, kShortTimeoutMs));

    // The cancelled write never reached the device, and the cancelled read took nothing: the
    // device's next report goes to the next read whole.
    EXPECT_EQ(pipe.bytesWaitingForDevice(), 0u);
    ASSERT_TRUE(pipe.send(std::string("\x00\x09report-after-cancel", 17)));
    ASSERT_TRUE(ReadReport(sys, pipe.device, received, 17, pipe.event, 1000));
    EXPECT_EQ(received[1], 0x09);
    EXPECT_EQ(received[2], 'r');
}

TEST(Win32Channel, ReadOfAReportAlreadyWaitingSucceeds) {
    Win32SystemCalls sys;
    PipeDevice pipe(sys);
    ASSERT_TRUE(pipe.send(std::string("\x00\x05" "abcdefghijklmno", 17)));
    ByteArray received(1, 5);  // shorter than the report: replaced by a zeroed 17-element array
    ASSERT_TRUE(ReadReport(sys, pipe.device, received, 17, pipe.event, 1000));
    EXPECT_EQ(received.lbound(), 1);
    EXPECT_EQ(received.count(), 17);
    EXPECT_EQ(received[2], 0x05);
    EXPECT_EQ(received[17], 'o');
}

TEST(Win32Channel, HandlesSurviveTheSeamsThirtyTwoBits) {
    Win32SystemCalls sys;
    const Handle event = sys.CreateEventA(true, false, "");
    ASSERT_NE(event, 0);
    EXPECT_EQ(sys.WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(::SetEvent(toHandle(event)));
    const Handle events[] = {sys.CreateEventA(true, false, ""), event};
    EXPECT_EQ(sys.WaitForMultipleObjects(2, events, 0), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(sys.ResetEvent(event));
    EXPECT_EQ(sys.WaitForMultipleObjects(2, events, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(sys.CloseHandle(events[0]));
    EXPECT_TRUE(sys.CloseHandle(event));
    EXPECT_FALSE(sys.CloseHandle(event));
    EXPECT_EQ(sys.GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(sys.CreateFileA("C:\\no\\such\\device", GENERIC_READ, 0, OPEN_EXISTING, 0), kInvalidHandle);
}

// The host has HID interfaces of its own (Wine: its virtual keyboard and mouse) but no plate.
// The walk reads every interface's path through the detail record of this bitness.
TEST(Win32Discovery, WalkReadsTheHostsInterfacesAndFindsNoPlate) {
    Win32SystemCalls sys;
    std::vector<std::string> walked;
    ASSERT_TRUE(EnumHidInterfaces(sys, [&](const std::string& path) {
        walked.push_back(path);
        return true;
    }));
    for (const std::string& path : walked) {
        EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;
        EXPECT_EQ(path.find('\0'), std::string::npos) << path;
    }

    PathList paths{"left as it came"};
    EXPECT_EQ(FindHidDevices(sys, PlateVendorID, 1, 0, paths), 0);
    EXPECT_EQ(paths, PathList{""});
    EXPECT_EQ(OpenHidDevice(sys, "\\\\?\\hid#vid_2b9f&pid_0001#no-such-plate", false), kInvalidHandle);
}

// Opening an interface by its path negotiates its input queue on the real HID class driver.
TEST(Win32Discovery, OpeningAHostInterfaceDeepensItsInputQueue) {
    Win32SystemCalls sys;
    std::string first;
    EnumHidInterfaces(sys, [&](const std::string& path) {
        first = path;
        return false;
    });
    if (first.empty()) GTEST_SKIP() << "this host has no HID interface";
    const Handle device = OpenHidDevice(sys, first, true);
    ASSERT_NE(device, kInvalidHandle);
    std::uint32_t buffers = 0;
    EXPECT_TRUE(sys.HidD_GetNumInputBuffers(device, buffers));
    EXPECT_GT(buffers, 2u);
    HidAttributes attributes;
    EXPECT_TRUE(sys.HidD_GetAttributes(device, attributes));
    EXPECT_NE(CloseDeviceHandle(sys, device), 0);
}

TEST(Win32System, DateAndMessagesComeFromTheSystem) {
    Win32SystemCalls sys;
    const auto localNow = [] {
        SYSTEMTIME local;
        ::GetLocalTime(&local);
        double date = 0;
        ::SystemTimeToVariantTime(&local, &date);  // whole seconds
        return date;
    };
    constexpr double kOneSecond = 1.0 / 86400;
    const double before = localNow();
    const double now = sys.Now();
    const double after = localNow();
    EXPECT_GE(now, before - kOneSecond);
    EXPECT_LE(now, after + kOneSecond);

    EXPECT_FALSE(GetSystemErrorText(sys, ERROR_FILE_NOT_FOUND).empty());
}

}  // namespace
}  // namespace ravurevare::platform
