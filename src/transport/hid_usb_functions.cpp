/*
 * Wraps the Windows HID and SetupDi calls behind the system-call seam. EnumHidInterfaces walks the
 * present HID interfaces and hands each path to a visitor. OpenHidDevice uses that walk so it only
 * opens a path that is present now, then deepens the driver's input queue. WriteReport and
 * ReadReport size the caller's buffer to the report, then transfer synchronously (event 0) or
 * through an OverlappedTransfer bounded by a timeout. Failed calls reach the user through
 * ReportApiError.
 */
#include "transport/hid_usb_functions.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "common/text.h"
#include "transport/overlapped_transfer.h"

namespace ravurevare::HID_USB_Functions {

using namespace platform::win;
using platform::DeviceInterfaceData;
using platform::DevInfoData;

namespace {

constexpr std::uint32_t kInterfaceDataSize = 28;
constexpr std::uint32_t kDevInfoDataSize = 28;
// Stored low byte first in the first four bytes of the detail buffer before the second detail
// call.
constexpr std::uint32_t kDetailFixedSize = 5;
constexpr std::uint32_t kMessageBufferSize = 1024;
constexpr std::uint32_t kMessageBoxStyle = kMbIconexclamation | kMbOk;  // 48

// When the driver will not tell its current queue depth, the halving stops at the smallest
// queue that a HID driver accepts, so the negotiation always ends.
constexpr std::uint32_t kSmallestInputQueue = 2;

// Requests start at 4096 and halve after each refusal, stopping once the next one would fall below
// the current depth. With a current depth of 64 the requests are 4096, 2048, ..., 64; the
// candidate then becomes 32 and the loop returns.
void negotiateInputBuffers(SystemCalls& sys, Handle device) {
    std::uint32_t current = 0;
    // A failed query or a depth under 2 counts as 2, so the last request tried is 2.
    if (!sys.HidD_GetNumInputBuffers(device, current) || current < kSmallestInputQueue)
        current = kSmallestInputQueue;
    std::uint32_t candidate = kInputBufferRequest;
    for (;;) {
        const bool accepted = sys.HidD_SetNumInputBuffers(device, candidate);
        candidate /= 2;
        if (accepted || candidate < current) return;
    }
}

}  // namespace

// Returns true whenever the list was had, even if the visitor stopped early; the list is destroyed
// on either way out of the loop.
bool EnumHidInterfaces(SystemCalls& sys, const std::function<bool(const std::string&)>& visit) {
    const platform::Guid hidGuid = sys.HidD_GetHidGuid();
    const auto list = sys.SetupDiGetClassDevsA(hidGuid, kDigcfPresent | kDigcfDeviceinterface);
    if (list == platform::kInvalidDevInfoList) {
        ReportApiError(sys, "SetupDiClassDevs");
        return false;
    }
    for (std::uint32_t index = 0;; ++index) {
        DeviceInterfaceData interfaceData;
        interfaceData.cbSize = kInterfaceDataSize;
        if (!sys.SetupDiEnumDeviceInterfaces(list, hidGuid, index, interfaceData)) break;

        DevInfoData deviceInfo;
        deviceInfo.cbSize = kDevInfoDataSize;
        std::uint32_t required = 0;
        // Called without a buffer only to learn the required size, so its failure is not checked.
        sys.SetupDiGetDeviceInterfaceDetailA(list, interfaceData, nullptr, 0, &required, &deviceInfo);

        // Size field, path, its NUL and one spare byte.
        std::vector<std::uint8_t> detail(std::size_t{required} + 1, 0);
        // The bound on i keeps a tiny required size from writing past the vector.
        for (std::size_t i = 0; i < 4 && i < detail.size(); ++i)
            detail[i] = static_cast<std::uint8_t>(kDetailFixedSize >> (8 * i));
        // Only required bytes are offered, so the spare byte stays 0.
        if (!sys.SetupDiGetDeviceInterfaceDetailA(list, interfaceData, detail.data(), required,
                                                  nullptr, &deviceInfo))
            continue;
        // The path runs from byte 4 to before the NUL and the spare byte: with required 12 the
        // vector holds 13 bytes and the path is 7.
        if (detail.size() < 6) continue;  // no room for a path at all
        const std::string path(detail.begin() + 4, detail.end() - 2);
        if (!visit(path)) break;
    }
    if (!sys.SetupDiDestroyDeviceInfoList(list)) ReportApiError(sys, "DestroyDeviceInfoList");
    return true;
}

// The walk stops at the first exact match, whether or not the open succeeds. A path absent now, or
// a failed list, gives -1.
Handle OpenHidDevice(SystemCalls& sys, const std::string& path, bool overlapped) {
    if (path.empty()) return platform::kInvalidHandle;
    Handle device = platform::kInvalidHandle;
    EnumHidInterfaces(sys, [&](const std::string& candidate) {
        if (candidate != path) return true;
        device = sys.CreateFileA(path, kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite, kOpenExisting,
                                 overlapped ? kFileFlagOverlapped : 0);
        if (device != platform::kInvalidHandle) negotiateInputBuffers(sys, device);
        return false;
    });
    return device;
}

Handle CreateReportEvent(SystemCalls& sys) {
    const Handle event = sys.CreateEventA(true, false, "");
    // 0 is the value that WriteReport and ReadReport take as a synchronous transfer.
    return event == platform::kInvalidHandle ? 0 : event;
}

bool CloseEventHandle(SystemCalls& sys, Handle event) { return sys.CloseHandle(event); }

bool WriteReport(SystemCalls& sys, Handle device, ByteArray& buffer, std::int32_t length,
                 Handle event, std::uint32_t timeoutMs) {
    if (device == platform::kInvalidHandle) return false;
    const std::int32_t count = buffer.count();
    if (length < 0) length = count;
    const std::int32_t lower = buffer.isDimensioned() ? buffer.lbound() : 0;
    // The bounds are worked out in 64 bits: a buffer near the top of the index range must
    // neither wrap around nor grow past it.
    const std::int64_t upper = std::int64_t{lower} + length - 1;
    // Example: an 8-byte 0-based buffer with length 17 grows, keeping its contents, to 0..16. A
    // 20-byte buffer with length 17 has elements 17..19 zeroed, and all 20 bytes go out.
    if (count < length) {
        // Refused before any redimension, so the buffer is left as it came.
        if (upper > std::numeric_limits<std::int32_t>::max()) return false;
        if (buffer.isDimensioned())
            buffer.redimPreserve(static_cast<std::int32_t>(upper));
        else
            buffer.redim(0, static_cast<std::int32_t>(upper));
    } else if (count > length) {
        std::fill(buffer.elements().begin() + length, buffer.elements().end(), std::uint8_t{0});
    }
    const auto size = static_cast<std::uint32_t>(buffer.count());

    if (event == 0) {
        std::uint32_t written = 0;
        return sys.WriteFile(device, buffer.data(), size, &written, nullptr);
    }
    OverlappedTransfer transfer(sys, device, event);
    transfer.startWrite(buffer.data(), size);
    // True only when the transfer completes within the timeout.
    return transfer.wait(timeoutMs) == OverlappedTransfer::State::Completed;
}

bool ReadReport(SystemCalls& sys, Handle device, ByteArray& buffer, std::int32_t length,
                Handle event, std::uint32_t timeoutMs) {
    if (device == platform::kInvalidHandle) return false;
    std::int32_t count = buffer.count();
    // This check runs before a negative length is replaced, so a negative length never resizes. A
    // plain redim drops the old contents.
    if (count < length) {
        const std::int32_t lower = buffer.isDimensioned() ? buffer.lbound() : 0;
        const std::int64_t upper = std::int64_t{lower} + length - 1;
        if (upper > std::numeric_limits<std::int32_t>::max()) return false;
        buffer.redim(lower, static_cast<std::int32_t>(upper));
        count = length;
    }
    if (length < 0) length = count;
    // A longer buffer receives length bytes at its start; the rest is untouched.
    const auto size = static_cast<std::uint32_t>(length);

    if (event == 0) {
        std::uint32_t read = 0;
        return sys.ReadFile(device, buffer.data(), size, &read, nullptr);
    }
    OverlappedTransfer transfer(sys, device, event);
    transfer.startRead(buffer.data(), size);
    return transfer.wait(timeoutMs) == OverlappedTransfer::State::Completed;
}

std::int32_t CloseDeviceHandle(SystemCalls& sys, Handle device) {
    if (device == platform::kInvalidHandle) return 0;
    return sys.CloseHandle(device) ? 1 : 0;
}

std::string GetSystemErrorText(SystemCalls& sys, std::uint32_t code) {
    char message[kMessageBufferSize] = {};
    const std::uint32_t length =
        sys.FormatMessageA(kFormatMessageFromSystem, code, 0, message, kMessageBufferSize);
    // The last two characters, the line end, are dropped: 19 give 17. Two or fewer give empty
    // text.
    if (length <= 2) return {};
    return text::trimSpaces(std::string_view(message, length - 2));
}

void ReportApiError(SystemCalls& sys, const std::string& operation) {
    // Read first, since the FormatMessageA call inside GetSystemErrorText could replace the last
    // error.
    const std::uint32_t code = sys.GetLastError();
    const std::string description = GetSystemErrorText(sys, code);
    if (code == kErrorSuccess || code == kErrorIoPending) return;
    sys.MessageBoxA("An error occurred in the DLL Support Module\r\n" + operation +
                        ": lResult = " + std::to_string(code) + " - " + description,
                    kApplicationTitle, kMessageBoxStyle);
}

}  // namespace ravurevare::HID_USB_Functions
