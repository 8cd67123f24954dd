#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::beginCommand(std::uint8_t code) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::writeCommand(std::int32_t length) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::awaitReply(std::uint8_t replyCode) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::raiseWriteTimeout() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::raiseReadTimeout() { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::WaitForReply(std::uint8_t code, ByteArray& buffer, bool pump) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::CMD_SetPolled(bool value) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_AnalogPower(bool value) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_ADSleep(bool value) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_PollRequest() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::sendCalibrationRequest(std::uint8_t code) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_ADSync() { RAVUREVARE_NOT_BUILT_YET; }

std::int32_t ZEL_HID_PlateDevice::CMD_GetUSBFrame() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_EEPROMRead(std::int32_t Address, std::int16_t BytesToRead, ByteArray& EEPROMData) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_EEPROMWrite(std::int32_t Address, ByteArray& EEPROMData) { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
