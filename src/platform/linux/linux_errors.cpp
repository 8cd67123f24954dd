/*
 * Maps errno values to Windows-style error codes, and those codes back to message text, through
 * one table searched from the top. The first matching row wins in both directions. So, where
 * several errnos share a code, the earlier errno supplies its default text, and EINPROGRESS turns
 * into the first of its two codes.
 */
#include "platform/linux/linux_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace ravurevare::platform {
namespace {

using namespace win;
constexpr std::uint32_t kErrorInvalidUserBuffer = 1784;

constexpr const char* kPermissionText =
    "Permission denied. The plates' hidraw nodes need the udev rules file 70-ravurevare-plates.rules: "
    "install it (cmake --install, or copy it to /etc/udev/rules.d), run "
    "'udevadm control --reload-rules && udevadm trigger' and plug the plate in again.";
// Reached through EWOULDBLOCK, the errno that a refused non-blocking flock gives.
constexpr const char* kInUseText =
    "The plate is in use by another program, which holds it for its own acquisition: close that "
    "program, or use the plate from it.";
constexpr const char* kNoBandwidthText =
    "No USB bandwidth is left for the plate (EBUSY): its interrupt transfers need periodic "
    "bandwidth, which runs out with many full-speed devices behind one hub with a single "
    "transaction translator. Plug the plate into another port of the computer, use a hub with "
    "one transaction translator per port (multi-TT), or take other devices off its hub.";
constexpr const char* kStalledText =
    "The plate stalled its USB endpoint (EPIPE) and nothing clears the stall: unplug the plate "
    "and plug it in again.";
constexpr const char* kNotAPlateText =
    "The device's report descriptor is not a force plate's: a plate has one input and one output "
    "report of 16 bytes.";
constexpr const char* kWriteTimedOutText =
    "The plate did not take the report within the USB stack's 5 s (ETIMEDOUT).";

// Each errno, the code it becomes and the code's text (null: the C library's text of the first
// errno of the code).
struct Meaning {
    int errnum;
    std::uint32_t code;
    const char* text;
};
// Row order matters. ENOENT comes before ENOTDIR, so kErrorFileNotFound reads as the C library's
// text for ENOENT. EACCES and EPERM share the permission text. The row for 0 lets success become
// kErrorSuccess rather than the general failure.
constexpr Meaning kMeanings[] = {
    {0, kErrorSuccess, nullptr},
    {ENOENT, kErrorFileNotFound, nullptr},
    {ENOTDIR, kErrorFileNotFound, nullptr},
    {EACCES, kErrorAccessDenied, kPermissionText},
    {EPERM, kErrorAccessDenied, kPermissionText},
    {EWOULDBLOCK, kErrorSharingViolation, kInUseText},
    {EBADF, kErrorInvalidHandle, nullptr},
    {ENODEV, kErrorDeviceNotConnected, nullptr},
    {EIO, kErrorDeviceNotConnected, nullptr},
    {ENXIO, kErrorDeviceNotConnected, nullptr},
    {ESHUTDOWN, kErrorDeviceNotConnected, nullptr},
    {EPROTO, kErrorDeviceNotConnected, nullptr},
    {EILSEQ, kErrorDeviceNotConnected, nullptr},
    {ETIME, kErrorDeviceNotConnected, nullptr},
    {EBUSY, kErrorBusy, kNoBandwidthText},
    {EPIPE, kErrorBrokenPipe, kStalledText},
    {ETIMEDOUT, kErrorSemTimeout, kWriteTimedOutText},
    {EOPNOTSUPP, kErrorNotSupported, kNotAPlateText},
    {EINVAL, kErrorInvalidParameter, nullptr},
    {ENOBUFS, kErrorInsufficientBuffer, nullptr},
    {ENODATA, kErrorNoMoreItems, nullptr},
    {ECANCELED, kErrorOperationAborted, nullptr},
    {EINPROGRESS, kErrorIoIncomplete, nullptr},
    {EINPROGRESS, kErrorIoPending, nullptr},
    {EFAULT, kErrorInvalidUserBuffer, nullptr},
};

}  // namespace

std::uint32_t errorCodeOf(int errnum) {
    for (const Meaning& meaning : kMeanings)
        if (meaning.errnum == errnum) return meaning.code;
    // Any errno missing from the table becomes kErrorGenFailure, which has no row of its own.
    return kErrorGenFailure;
}

std::string errorText(std::uint32_t code) {
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code != code) continue;
        // Every text ends in \r\n, and the C library's text also gets a full stop: EINVAL, for
        // example, gives "Invalid argument.\r\n".
        if (meaning.text != nullptr) return std::string(meaning.text) + "\r\n";
        return std::string(std::strerror(meaning.errnum)) + ".\r\n";
    }
    // kErrorGenFailure has no row, so it gets a fixed text here; any other code missing from the
    // table gives an empty string.
    if (code == kErrorGenFailure) return "Input/output error.\r\n";
    return {};
}

}  // namespace ravurevare::platform
