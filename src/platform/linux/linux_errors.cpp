#include "platform/linux/linux_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace ravurevare::platform {
namespace {

using namespace win;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSemTimeout = 121;
constexpr std::uint32_t kErrorInvalidUserBuffer = 1784;

// Each code and the errno whose text stands for it; the first errno of a code is its text.
struct Mapping {
    std::uint32_t code;
    int errnum;
};
constexpr Mapping kMappings[] = {
    {kErrorSuccess, 0},
    {kErrorFileNotFound, ENOENT},
    {kErrorFileNotFound, ENOTDIR},
    {kErrorAccessDenied, EACCES},
    {kErrorAccessDenied, EPERM},
    {kErrorInvalidHandle, EBADF},
    {kErrorDeviceNotConnected, ENODEV},
    {kErrorDeviceNotConnected, EIO},
    {kErrorDeviceNotConnected, ENXIO},
    {kErrorInvalidParameter, EINVAL},
    {kErrorSemTimeout, ETIMEDOUT},
    {kErrorInsufficientBuffer, ENOBUFS},
    {kErrorNoMoreItems, ENODATA},
    {kErrorOperationAborted, ECANCELED},
    {kErrorIoIncomplete, EINPROGRESS},
    {kErrorIoPending, EINPROGRESS},
    {kErrorInvalidUserBuffer, EFAULT},
};

constexpr const char* kPermissionHint =
    " The plates' hidraw nodes need the udev rules file 70-ravurevare-plates.rules: install it "
    "(cmake --install, or copy it to /etc/udev/rules.d), run "
    "'udevadm control --reload-rules && udevadm trigger' and plug the plate in again.";

}  // namespace

std::uint32_t errorCodeOf(int errnum) {
    for (const Mapping& mapping : kMappings)
        if (mapping.errnum == errnum) return mapping.code;
    return kErrorGenFailure;
}

std::string errorText(std::uint32_t code) {
    for (const Mapping& mapping : kMappings) {
        if (mapping.code != code) continue;
        std::string text = std::strerror(mapping.errnum);
        text += '.';
        if (code == kErrorAccessDenied) text += kPermissionHint;
        return text + "\r\n";
    }
    if (code == kErrorGenFailure) return "Input/output error.\r\n";
    return {};
}

}  // namespace ravurevare::platform
