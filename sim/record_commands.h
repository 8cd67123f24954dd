#pragma once
// What the plate answers to reads of the records in its EEPROM and what writes change there.
// Every function works on the image itself, so raw EEPROM writes and record writes meet in the
// same bytes. A read the plate cannot answer (an element index or channel out of range, an
// unknown service record) gives no reply, and such a write changes nothing.

#include <optional>

#include "sim/eeprom_layout.h"
#include "sim/plate_firmware.h"

namespace ravurevare::sim::records {

// Version 1 firmware moves the four zero elements of a set together, 24 bits each; later
// firmware moves one signed 32-bit element at a time.
enum class ZeroProtocol { packed, perElement };

Report firmwareVersion(const eeprom::Image& image);

Report eepromChunk(const Report& request, const eeprom::Image& image);
void writeEepromChunk(const Report& request, eeprom::Image& image);

Report serialNumber(const eeprom::Image& image);
void writeSerialNumber(const Report& request, eeprom::Image& image);

// With `wrongEcho` the plate answers for the next element (index + 1, wrapping at 16) and
// says so in its echo.
std::optional<Report> calibrationElement(const Report& request, const eeprom::Image& image,
                                         bool wrongEcho);
void writeCalibrationElement(const Report& request, eeprom::Image& image);

// With `wrongEcho` a per-element read answers for the next channel (wrapping at 4).
std::optional<Report> zero(const Report& request, const eeprom::Image& image,
                           ZeroProtocol protocol, bool wrongEcho);
void writeZero(const Report& request, eeprom::Image& image, ZeroProtocol protocol);

Report converterRecord(const Report& request, const eeprom::Image& image);
void writeConverterRecord(const Report& request, eeprom::Image& image);

std::optional<Report> serviceDate(const Report& request, const eeprom::Image& image);
void writeServiceDate(const Report& request, eeprom::Image& image);

}  // namespace ravurevare::sim::records
