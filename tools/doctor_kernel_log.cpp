/*
 * Reads the kernel's log buffer through klogctl and keeps its last USB and HID lines.
 * readKernelLog asks for the buffer's size, then reads up to 4 MiB of it. usbLinesOf splits that
 * text on newlines, keeps the matching lines, cleans them and bounds their number.
 */
#include "doctor_kernel_log.h"

#include <sys/klog.h>

#include <algorithm>
#include <cctype>

namespace ravurevare::tool {
namespace {

// glibc's <sys/klog.h> gives the call but not the names of its actions (linux/syslog.h).
constexpr int kReadAll = 3;      // SYSLOG_ACTION_READ_ALL
constexpr int kBufferSize = 10;  // SYSLOG_ACTION_SIZE_BUFFER
// The most of the log read: the kernel's buffer is usually 128 KiB to 1 MiB.
constexpr int kMostRead = 4 << 20;

// Only the line's side is lowered, so lowerWord must already be lower case, as the words passed
// here are.
bool contains(std::string_view line, std::string_view lowerWord) {
    const auto sameLetter = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
    return std::search(line.begin(), line.end(), lowerWord.begin(), lowerWord.end(), sameLetter) != line.end();
}

bool mentionsUsbOrHid(std::string_view line) { return contains(line, "usb") || contains(line, "hid"); }

// Drops a priority prefix whose '>' comes within the first five characters, so "<6>usb 1-1: reset"
// becomes "usb 1-1: reset" and a "<14>" goes too. Control characters, tabs included, become '?',
// so a log line cannot add a column to doctor's tab-separated text.
std::string cleaned(std::string_view line) {
    if (line.size() >= 3 && line[0] == '<') {
        const auto close = line.find('>');
        if (close != std::string_view::npos && close <= 4) line.remove_prefix(close + 1);
    }
    std::string text(line.substr(0, kKernelLogLineLength));
    for (char& c : text)
        if (std::iscntrl(static_cast<unsigned char>(c))) c = '?';
    return text;
}

}  // namespace

std::optional<std::string> readKernelLog() {
    const int size = ::klogctl(kBufferSize, nullptr, 0);
    if (size <= 0) return std::nullopt;
    // A buffer larger than kMostRead is read only up to that bound.
    std::string log(static_cast<std::size_t>(std::min(size, kMostRead)), '\0');
    const int read = ::klogctl(kReadAll, log.data(), static_cast<int>(log.size()));
    if (read < 0) return std::nullopt;
    log.resize(static_cast<std::size_t>(read));
    return log;
}

std::vector<std::string> usbLinesOf(std::string_view log, std::size_t count) {
    std::vector<std::string> lines;
    while (!log.empty()) {
        const auto end = log.find('\n');
        const std::string_view line = log.substr(0, end);
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        if (!mentionsUsbOrHid(line)) continue;
        lines.push_back(cleaned(line));
        // Keeps a sliding window: once count + 1 lines are held, the oldest goes, so the last
        // count matches survive. A count of 0 gives an empty list.
        if (lines.size() > count) lines.erase(lines.begin());
    }
    return lines;
}

}  // namespace ravurevare::tool
