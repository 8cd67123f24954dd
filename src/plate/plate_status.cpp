#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::Acquire_Encoder() { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_Status_Temp_Max() { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_Status_Temp_Act() { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_Status_Temp_Min() { RAVUREVARE_NOT_BUILT_YET; }

double ZEL_HID_PlateDevice::get_Status_TimeOn() { RAVUREVARE_NOT_BUILT_YET; }

double ZEL_HID_PlateDevice::get_Status_NUses() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_Date_LastCal(const std::optional<std::u16string>& sOperator, double value) { RAVUREVARE_NOT_BUILT_YET; }

double ZEL_HID_PlateDevice::get_Date_LastCal(const std::optional<std::u16string>& sOperator) const { RAVUREVARE_NOT_BUILT_YET; }

std::u16string ZEL_HID_PlateDevice::get_Oper_LastCal() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_Date_LastInsp(const std::optional<std::u16string>& sOperator, double value) { RAVUREVARE_NOT_BUILT_YET; }

double ZEL_HID_PlateDevice::get_Date_LastInsp(const std::optional<std::u16string>& sOperator) const { RAVUREVARE_NOT_BUILT_YET; }

std::u16string ZEL_HID_PlateDevice::get_Oper_LastInsp() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_Resolution(std::int32_t value) { RAVUREVARE_NOT_BUILT_YET; }

std::int32_t ZEL_HID_PlateDevice::get_AD_Resolution() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetEncoder(std::int16_t Reset) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetStatus(bool ForceRead, std::int16_t Reset) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetEncoder() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_GetDate(std::uint8_t selector) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetDate(std::uint8_t code) { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
