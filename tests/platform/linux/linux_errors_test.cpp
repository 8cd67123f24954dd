// What each errno of a hidraw node becomes on the seam, and what the user reads for it: the
// kernel's meaning, not the C library's word (a write cut off by an unplug is a plate gone, not
// a failure; EBUSY at open is USB bandwidth; EPIPE a stall).

#include "platform/linux/linux_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace ravurevare::platform {
namespace {

using ::testing::HasSubstr;

struct Meaning {
    int errnum;
    std::uint32_t code;
    const char* says;
};

TEST(LinuxErrorsTest, EachErrnoOfAHidrawNodeHasTheCodeAndTextTheKernelMeans) {
    const Meaning rows[] = {
        {ENODEV, win::kErrorDeviceNotConnected, "No such device"},
        {EIO, win::kErrorDeviceNotConnected, "No such device"},
        {ENXIO, win::kErrorDeviceNotConnected, "No such device"},
        {ESHUTDOWN, win::kErrorDeviceNotConnected, "No such device"},
        {EPROTO, win::kErrorDeviceNotConnected, "No such device"},
        {EILSEQ, win::kErrorDeviceNotConnected, "No such device"},
        {ETIME, win::kErrorDeviceNotConnected, "No such device"},
        {EBUSY, kErrorBusy, "transaction translator"},
        {EPIPE, kErrorBrokenPipe, "stalled"},
        {ETIMEDOUT, kErrorSemTimeout, "5 s"},
        {EACCES, kErrorAccessDenied, "70-ravurevare-plates.rules"},
        {EPERM, kErrorAccessDenied, "udevadm control --reload-rules"},
        {EWOULDBLOCK, kErrorSharingViolation, "in use by another program"},
        {EOPNOTSUPP, kErrorNotSupported, "report descriptor is not a force plate's"},
        {ENOENT, win::kErrorFileNotFound, "No such file or directory"},
        {EBADF, win::kErrorInvalidHandle, "Bad file descriptor"},
        {EINVAL, win::kErrorInvalidParameter, "Invalid argument"},
        {EXDEV, win::kErrorGenFailure, "Input/output error"},  // anything else
    };
    for (const Meaning& row : rows) {
        SCOPED_TRACE(row.errnum);
        EXPECT_EQ(errorCodeOf(row.errnum), row.code);
        const std::string text = errorText(row.code);
        EXPECT_THAT(text, HasSubstr(row.says));
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    EXPECT_EQ(errorText(12345), "");  // a code this backend never sets
}

}  // namespace
}  // namespace ravurevare::platform
