#pragma once
// Where the plate keeps its records in its 4096-byte EEPROM. The record commands and the raw
// EEPROM commands reach the same bytes, so a raw write shows up in the next record read.
// Bytes that hold no record stay erased (0xFF).

#include <array>
#include <cstddef>
#include <cstdint>

namespace ravurevare::sim::eeprom {

inline constexpr std::size_t kSize = 4096;
using Image = std::array<std::uint8_t, kSize>;
inline constexpr std::uint8_t kErased = 0xFF;

inline constexpr std::size_t kFirmwareVersion = 0x000;  // major, minor
inline constexpr std::size_t kSerialNumber = 0x010;     // UTF-16LE, erased when blank
inline constexpr std::size_t kSerialNumberBytes = 15;
inline constexpr std::size_t kCalibration = 0x020;      // 16 binary32, element Row * 4 + Col
inline constexpr std::size_t kZeroCurrent = 0x060;      // 4 x int32, channel 0 first
inline constexpr std::size_t kZeroDefault = 0x070;
inline constexpr std::size_t kConverterCurrent = 0x080;  // excitation, turbo, decimation lo, hi
inline constexpr std::size_t kConverterDefault = 0x084;
inline constexpr std::size_t kConverterRecordBytes = 4;
inline constexpr std::size_t kCalibrationService = 0x090;  // binary64 date, then the operator
inline constexpr std::size_t kInspectionService = 0x0A0;
inline constexpr std::size_t kServiceDateBytes = 8;
inline constexpr std::size_t kOperatorBytes = 6;            // three UTF-16LE code units

inline constexpr int kCalibrationElements = 16;
inline constexpr int kZeroChannels = 4;

constexpr std::size_t calibrationElement(int index) {
    return kCalibration + 4 * static_cast<std::size_t>(index);
}
constexpr std::size_t zeroElement(bool defaultSet, int channel) {
    return (defaultSet ? kZeroDefault : kZeroCurrent) + 4 * static_cast<std::size_t>(channel);
}
constexpr std::size_t converterRecord(bool defaultSet) {
    return defaultSet ? kConverterDefault : kConverterCurrent;
}
constexpr std::size_t serviceRecord(bool inspection) {
    return inspection ? kInspectionService : kCalibrationService;
}

}  // namespace ravurevare::sim::eeprom
