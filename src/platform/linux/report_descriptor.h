#pragma once
// What a hidraw node's report descriptor (HIDIOCGRDESC) says about its reports, as far as the
// backend needs it: whether reports are numbered (hidraw then hands over and takes the report
// ID as byte 0, else the data alone), and the lengths of the input and output reports.
//
// A plate has one input and one output report of 16 data bytes (17 with the report ID, the
// Windows layout the core works with).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/plate_protocol.h"

namespace ravurevare::platform {

struct ReportLayout {
    bool numbered = false;
    std::uint8_t inputId = 0;         // the first input report's ID (0: unnumbered)
    std::size_t inputLength = protocol::kReportDataBytes;   // its data bytes, without the ID
    std::uint8_t outputId = 0;        // the first output report's ID
    std::size_t outputLength = protocol::kReportDataBytes;  // its data bytes
    std::uint16_t usagePage = 0;      // of the first top-level collection
};

inline constexpr std::size_t kPlateReportData = protocol::kReportDataBytes;

// Nullopt for a descriptor that cannot be read (a truncated item, unbalanced push and pop).
std::optional<ReportLayout> parseReportDescriptor(const std::uint8_t* bytes, std::size_t size);

// True for the layout of a plate: 16-byte input and output reports.
bool isPlateLayout(const ReportLayout& layout);

// Reads and parses the descriptor of an open hidraw node; nullopt (errno set) when it cannot be
// read, nullopt with errno EINVAL when it cannot be parsed.
std::optional<ReportLayout> readReportLayout(int fd);

}  // namespace ravurevare::platform
