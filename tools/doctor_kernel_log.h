#pragma once
// The end of the kernel's log that concerns the plates, for `doctor`: the last lines that
// mention USB or HID (usbhid, hid-generic, xhci_hcd, hub resets...), bounded in number and
// length so that a flood of messages cannot swell the report.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravurevare::tool {

constexpr std::size_t kKernelLogLines = 20;
constexpr std::size_t kKernelLogLineLength = 200;

// The kernel's log buffer as `dmesg` reads it; nullopt when the kernel refuses
// (kernel.dmesg_restrict without CAP_SYSLOG) or has none.
std::optional<std::string> readKernelLog();

// The last `count` lines of `log` that mention usb or hid (in any case), each without its
// priority prefix ("<6>"), cut to kKernelLogLineLength and with control characters as '?'.
std::vector<std::string> usbLinesOf(std::string_view log, std::size_t count = kKernelLogLines);

}  // namespace ravurevare::tool
