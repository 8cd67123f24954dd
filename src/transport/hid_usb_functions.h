#pragma once
// The channel to one HID interface: the walk over the system's HID interfaces, opening one by
// its path with a deep input queue, 17-byte report transfers bounded by a timeout, and the
// report of failed system calls. Written once over the system-call seam; it knows nothing of
// the plate protocol.

#include <cstdint>
#include <functional>
#include <string>

#include "common/bounded_array.h"
#include "platform/system_calls.h"

namespace ravurevare::HID_USB_Functions {

using platform::Handle;
using platform::SystemCalls;

// Title of the message box of ReportApiError.
inline constexpr const char* kApplicationTitle = "RAVUREVARE";

// The deepest input queue asked of the driver; the request halves from here down.
inline constexpr std::uint32_t kInputBufferRequest = 4096;

// Calls `visit` with the path of each present HID interface, in index order, until it returns
// false. Returns false when the device list could not be had (reported as "SetupDiClassDevs").
bool EnumHidInterfaces(SystemCalls& sys, const std::function<bool(const std::string& path)>& visit);

// Opens the present interface whose path equals `path` exactly (plain, or for overlapped I/O)
// and makes its input queue as deep as the driver allows. -1 on every failure.
Handle OpenHidDevice(SystemCalls& sys, const std::string& path, bool overlapped);

// A manual-reset, initially non-signalled event; 0 when it cannot be created.
Handle CreateReportEvent(SystemCalls& sys);
bool CloseEventHandle(SystemCalls& sys, Handle event);

// Sends `length` bytes of `buffer` (negative: the whole buffer). A shorter buffer is enlarged
// with zeros; a longer one goes out whole with its tail beyond `length` zeroed. With event 0
// the write is synchronous; otherwise it is overlapped and bounded by `timeoutMs`.
bool WriteReport(SystemCalls& sys, Handle device, ByteArray& buffer, std::int32_t length,
                 Handle event, std::uint32_t timeoutMs);

// Receives one report of `length` bytes (negative: the buffer's size) into `buffer`, which is
// replaced by a zeroed one of `length` elements when it is shorter.
bool ReadReport(SystemCalls& sys, Handle device, ByteArray& buffer, std::int32_t length,
                Handle event, std::uint32_t timeoutMs);

// 0 for the handle -1; otherwise the result of closing it (non-zero on success).
std::int32_t CloseDeviceHandle(SystemCalls& sys, Handle device);

// The system's text for an error code without its line end and outer blanks; empty if none.
std::string GetSystemErrorText(SystemCalls& sys, std::uint32_t code);

// Shows the last system error of `operation` in a message box, unless it is 0 or 997 (I/O
// pending, the normal state of an overlapped transfer).
void ReportApiError(SystemCalls& sys, const std::string& operation);

}  // namespace ravurevare::HID_USB_Functions
