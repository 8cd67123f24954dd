#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::CMD_GetFirmwareVersion() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetSerialNumber() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetCalibMat() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetCalibMatElem(std::int32_t Row, std::int32_t Col) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetZero(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::CMD_GetZeroElem(std::int32_t ch, bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetADParams(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetSerialNumber(const std::u16string& value) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetCalibMatElem(std::int16_t Row, std::int16_t Col, float value) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetZeroElem(std::int32_t value, std::int32_t ch, bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetZero(const BoundedArray<std::int32_t>& values, bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetADParams(const ByteArray& record, bool Default) { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
