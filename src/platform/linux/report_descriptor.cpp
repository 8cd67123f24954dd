/*
 * Walks the short items of a HID report descriptor and sums the bits of the input and output main
 * items under each report ID. Global items update a running Globals, which Push and Pop save and
 * restore; only the first input and first output report ID found are turned into byte lengths.
 * readReportLayout fetches a node's descriptor through hidraw ioctls and passes it to the same
 * parser.
 */
#include "platform/linux/report_descriptor.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <map>
#include <vector>

namespace ravurevare::platform {
namespace {

// Short items of the HID report descriptor (HID 1.11, 6.2.2): the prefix's tag and type.
enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
// Main item tags (Input, Output, Collection); the global tags below reuse some of the same numbers
// and are told apart by the item type.
constexpr unsigned kInput = 0x8, kOutput = 0x9, kCollection = 0xA;
constexpr unsigned kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA,
                   kPop = 0xB;
constexpr std::uint8_t kLongItem = 0xFE;

// The global state that main items read; Push copies it onto the stack and Pop restores the saved
// copy.
struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Rounds up to whole bytes: 7 bits give 1 byte and 128 bits give 16 bytes.
std::size_t bytesOf(std::uint64_t bits) { return static_cast<std::size_t>((bits + 7) / 8); }

}  // namespace

std::optional<ReportLayout> parseReportDescriptor(const std::uint8_t* bytes, std::size_t size) {
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint8_t, std::uint64_t> inputBits, outputBits;  // per report ID
    std::vector<std::uint8_t> inputOrder, outputOrder;
    ReportLayout layout;
    bool collectionSeen = false;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t prefix = bytes[at];
        // A long item is 0xFE, a data-size byte, a tag byte, then the data, so it takes 3 plus
        // that size in bytes.
        if (prefix == kLongItem) {
            if (at + 1 >= size) return std::nullopt;
            at += 3 + bytes[at + 1];
            continue;
        }
        // The low two prefix bits give the data size; the value 3 means 4 bytes, not 3.
        const std::size_t length = (prefix & 3) == 3 ? 4 : prefix & 3;
        if (at + 1 + length > size) return std::nullopt;
        std::uint32_t value = 0;
        // Item data is little-endian: the bytes 0x10 0x02 give 0x0210.
        for (std::size_t i = 0; i < length; ++i) value |= static_cast<std::uint32_t>(bytes[at + 1 + i]) << (8 * i);
        // For prefix 0x75, type is 1 (global) and tag is 7 (Report Size); with data 0x08 that sets
        // reportSize to 8.
        const unsigned type = (prefix >> 2) & 3;
        const unsigned tag = prefix >> 4;
        at += 1 + length;
        if (type == kGlobal) {
            if (tag == kUsagePage) globals.usagePage = value;
            if (tag == kReportSize) globals.reportSize = value;
            if (tag == kReportCount) globals.reportCount = value;
            if (tag == kReportId) {
                globals.reportId = static_cast<std::uint8_t>(value);
                layout.numbered = true;
            }
            if (tag == kPush) stack.push_back(globals);
            if (tag == kPop) {
                if (stack.empty()) return std::nullopt;
                globals = stack.back();
                stack.pop_back();
            }
        } else if (type == kMain) {
            // With Report Size 8 and Report Count 16, an Input item adds 128 bits to its report
            // ID's total.
            const std::uint64_t bits = std::uint64_t{globals.reportSize} * globals.reportCount;
            if (tag == kCollection && !collectionSeen) {
                collectionSeen = true;
                layout.usagePage = static_cast<std::uint16_t>(globals.usagePage);
            }
            if (tag == kInput) {
                // The order lists remember which report ID was seen first, because the map itself
                // iterates by ID value.
                if (!inputBits.contains(globals.reportId)) inputOrder.push_back(globals.reportId);
                inputBits[globals.reportId] += bits;
            }
            if (tag == kOutput) {
                if (!outputBits.contains(globals.reportId)) outputOrder.push_back(globals.reportId);
                outputBits[globals.reportId] += bits;
            }
        }
    }
    // Only the first input and first output report count; later report IDs add bits to the map but
    // do not affect the layout.
    layout.inputLength = inputOrder.empty() ? 0 : bytesOf(inputBits[inputOrder.front()]);
    layout.inputId = inputOrder.empty() ? 0 : inputOrder.front();
    layout.outputId = outputOrder.empty() ? 0 : outputOrder.front();
    layout.outputLength = outputOrder.empty() ? 0 : bytesOf(outputBits[outputOrder.front()]);
    return layout;
}

// Requires both lengths to equal kPlateReportData; the report IDs and the numbered flag are not
// checked.
bool isPlateLayout(const ReportLayout& layout) {
    return layout.inputLength == kPlateReportData && layout.outputLength == kPlateReportData;
}

std::optional<ReportLayout> readReportLayout(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(size);
    // When the size check fails, no ioctl has set errno, so EINVAL is written if errno is still
    // zero.
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE || ::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        if (errno == 0) errno = EINVAL;
        return std::nullopt;
    }
    auto layout = parseReportDescriptor(descriptor.value, static_cast<std::size_t>(size));
    if (!layout) errno = EINVAL;
    return layout;
}

}  // namespace ravurevare::platform
