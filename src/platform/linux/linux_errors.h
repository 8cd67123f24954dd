#pragma once
// The Linux backend speaks the seam's (Windows) error codes, so that the transport compares and
// reports them as on every backend. Which code an errno becomes, and the text it is shown with,
// follow what the kernel means by it on a hidraw node (drivers/hid/hidraw.c and usbhid):
//  - a device that is gone: ENODEV (hidraw, once the device left), EIO (a read or poll of a
//    removed node), and the USB statuses of a transfer cut off by the unplug (ESHUTDOWN,
//    EPROTO, EILSEQ, ETIME), which usbhid hands back from a write: kErrorDeviceNotConnected,
//    which the core takes as a plate that is gone;
//  - EBUSY from open: usbhid found no periodic USB bandwidth for the plate's interrupt endpoint;
//  - EPIPE from a write: the plate stalled its endpoint, and nothing clears the stall;
//  - ETIMEDOUT from a write: the plate did not take the report within the USB stack's 5 s;
//  - EWOULDBLOCK from the exclusive lock: another program has the plate;
//  - EOPNOTSUPP (the backend's own): the node's report descriptor is not a plate's.
// Other errnos keep the C library's text.

#include <cstdint>
#include <string>

namespace ravurevare::platform {

inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorBusy = 170;

// The code for the errno of a failed call on a hidraw node.
std::uint32_t errorCodeOf(int errnum);

// The text for a code, ending with CR LF as the system's messages do; empty for a code this
// backend never sets.
std::string errorText(std::uint32_t code);

}  // namespace ravurevare::platform
