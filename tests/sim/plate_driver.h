#pragma once
// Drives a simulated plate the way the bus does, with reports written as hexadecimal text
// ("00 0B 09": report ID, code, payload; bytes not shown are 0).

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {

inline Report bytes(std::string_view hex) {
    Report report{};
    std::istringstream in{std::string(hex)};
    unsigned value = 0;
    for (std::size_t i = 0; in >> std::hex >> value; ++i) {
        report.at(i) = static_cast<std::uint8_t>(value);
    }
    return report;
}

inline std::string hex(const Report& report) {
    std::string text;
    char byte[4];
    for (std::uint8_t b : report) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    text.pop_back();
    return text;
}

struct Received {
    Report report;
    Micros at;
};

// Every report sent at or before `until`. Each must have been announced by nextReportTime(), and
// they must come in time order.
inline std::vector<Received> takeAll(PlateFirmware& plate, Micros until) {
    std::vector<Received> received;
    Report report{};
    Micros at = 0;
    for (auto announced = plate.nextReportTime(); plate.takeReport(until, report, at);
         announced = plate.nextReportTime()) {
        EXPECT_EQ(announced, at) << hex(report);
        if (!received.empty()) {
            EXPECT_GE(at, received.back().at) << hex(report);
        }
        received.push_back({report, at});
    }
    return received;
}

}  // namespace ravurevare::sim
