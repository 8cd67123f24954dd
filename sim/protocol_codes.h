#pragma once
// Byte 1 of the reports: the codes of the commands the plate takes and of the reports it sends.
// The firmware keeps this table of its own and never includes the driver's
// (common/plate_protocol.h): it answers the driver from the plate's side, so a code wrong in
// the driver fails the tests instead of being agreed on by both sides.

#include <cstdint>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {

namespace command {
inline constexpr std::uint8_t kSetPolled = 1;
inline constexpr std::uint8_t kAnalogPower = 2;
inline constexpr std::uint8_t kConverterSleep = 3;
inline constexpr std::uint8_t kConverterSync = 4;
inline constexpr std::uint8_t kPollRequest = 5;
inline constexpr std::uint8_t kGetUsbFrame = 6;
inline constexpr std::uint8_t kGetFirmwareVersion = 7;
inline constexpr std::uint8_t kEepromRead = 8;
inline constexpr std::uint8_t kEepromWrite = 9;
inline constexpr std::uint8_t kGetSerialNumber = 10;
inline constexpr std::uint8_t kGetCalibrationElement = 11;
inline constexpr std::uint8_t kGetZero = 12;
inline constexpr std::uint8_t kGetConverterRecord = 13;
inline constexpr std::uint8_t kSetSerialNumber = 14;
inline constexpr std::uint8_t kSetCalibrationElement = 15;
inline constexpr std::uint8_t kSetZero = 16;
inline constexpr std::uint8_t kSetConverterRecord = 17;
inline constexpr std::uint8_t kCalibrateSelf = 18;
inline constexpr std::uint8_t kCalibrateOffset = 19;
inline constexpr std::uint8_t kCalibrateFullScale = 20;
inline constexpr std::uint8_t kCalibratePseudo = 21;
inline constexpr std::uint8_t kSetBackgroundCalibration = 22;
inline constexpr std::uint8_t kAcquireSingle = 23;
inline constexpr std::uint8_t kAcquisition = 24;
inline constexpr std::uint8_t kGetEncoder = 25;
inline constexpr std::uint8_t kSetEncoder = 26;
inline constexpr std::uint8_t kGetStatus = 27;
inline constexpr std::uint8_t kGetServiceDate = 28;
inline constexpr std::uint8_t kSetServiceDate = 29;
}  // namespace command

namespace reply {
inline constexpr std::uint8_t kUsbFrame = 2;
inline constexpr std::uint8_t kFirmwareVersion = 3;
inline constexpr std::uint8_t kEepromChunk = 4;
inline constexpr std::uint8_t kSerialNumber = 5;
inline constexpr std::uint8_t kCalibrationElement = 6;
inline constexpr std::uint8_t kZero = 7;
inline constexpr std::uint8_t kConverterRecord = 8;
inline constexpr std::uint8_t kDataFrame = 9;
inline constexpr std::uint8_t kEncoder = 10;
inline constexpr std::uint8_t kStatus = 11;
inline constexpr std::uint8_t kServiceDate = 12;
}  // namespace reply

// An input report with the given code and an all-zero payload.
inline Report inputReport(std::uint8_t code) {
    Report report{};
    report[1] = code;
    return report;
}

}  // namespace ravurevare::sim
