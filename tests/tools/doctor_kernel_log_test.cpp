// The doctor's dmesg tail: only the lines about USB and HID, the last ones, bounded, clean.

#include "doctor_kernel_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ravurevare::tool {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(DoctorKernelLogTest, KeepsTheLastLinesAboutUsbOrHidWithoutPriorityAndControlCharacters) {
    // The Linux-version and EXT4 lines match neither USB nor HID. With a limit of 3, the usb line
    // at 1.1 falls out, since only the last three matching lines stay. The last line counts though
    // it has no newline.
    const std::string log =
        "<6>[    0.000000] Linux version 6.1.0\n"
        "<6>[    1.100000] usb 1-3: new full-speed USB device number 4 using xhci_hcd\n"
        "<4>[    1.200000] EXT4-fs (sda1): mounted filesystem\n"
        "<6>[    1.300000] hid-generic 0003:2B9F:0001.0001: hiddev0,hidraw0: USB HID v1.11 Device\n"
        "<3>[    9.000000] usb 1-3: USB disconnect, device number 4\x1b[0m\n"
        "<6>[    9.500000] HID: raw HID events driver (C) Jiri Kosina";  // the last line, unended
    // The "<n>" priority prefix is stripped and the escape byte comes out as '?'.
    EXPECT_THAT(usbLinesOf(log, 3),
                ElementsAre("[    1.300000] hid-generic 0003:2B9F:0001.0001: hiddev0,hidraw0: USB HID v1.11 Device",
                            "[    9.000000] usb 1-3: USB disconnect, device number 4?[0m",
                            "[    9.500000] HID: raw HID events driver (C) Jiri Kosina"));
    // Under the default limit, blank lines and lines about other things yield nothing.
    EXPECT_THAT(usbLinesOf("<6>[ 0.1] Linux version 6.1.0\n\n"), IsEmpty());
}

TEST(DoctorKernelLogTest, ALineAsLongAsTheBufferIsCutAndTheCountBounded) {
    std::string flood;
    // 1000 matching lines, each over 10000 bytes: the count is capped at kKernelLogLines and each
    // kept line is cut to exactly kKernelLogLineLength.
    for (int i = 0; i < 1000; ++i) flood += "<3>usb 1-1: " + std::string(10000, 'x') + "\n";
    const auto lines = usbLinesOf(flood);
    ASSERT_EQ(lines.size(), kKernelLogLines);
    for (const auto& line : lines) EXPECT_EQ(line.size(), kKernelLogLineLength);
}

}  // namespace
}  // namespace ravurevare::tool
