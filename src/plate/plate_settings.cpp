#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::put_CalibMatElem(std::int32_t Row, std::int32_t Col, float value) { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_CalibMatElem(std::int32_t Row, std::int32_t Col) const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_CalibMat(const BoundedArray2D<float>& value) { RAVUREVARE_NOT_BUILT_YET; }

BoundedArray2D<float> ZEL_HID_PlateDevice::get_CalibMat() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_ZeroElem(std::int32_t ch, bool Default, std::int32_t value) { RAVUREVARE_NOT_BUILT_YET; }

std::int32_t ZEL_HID_PlateDevice::get_ZeroElem(std::int32_t ch, bool Default) const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_Zero(bool Default, const BoundedArray<std::int32_t>& value) { RAVUREVARE_NOT_BUILT_YET; }

BoundedArray<std::int32_t> ZEL_HID_PlateDevice::get_Zero(bool Default) const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_VExcitation(bool Default, float value) { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_AD_VExcitation(bool Default) const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_Frequency(bool Default, float value) { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_AD_Frequency(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_3DBFrequency(bool Default, float value) { RAVUREVARE_NOT_BUILT_YET; }

float ZEL_HID_PlateDevice::get_AD_3DBFrequency(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_TurboMode(bool Default, std::int16_t value) { RAVUREVARE_NOT_BUILT_YET; }

std::int16_t ZEL_HID_PlateDevice::get_AD_TurboMode(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_Decimation(bool Default, std::int16_t value) { RAVUREVARE_NOT_BUILT_YET; }

std::int16_t ZEL_HID_PlateDevice::get_AD_Decimation(bool Default) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_Oversampling(std::int32_t value) { RAVUREVARE_NOT_BUILT_YET; }

std::int32_t ZEL_HID_PlateDevice::get_AD_Oversampling() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_BackgroundCal(bool value) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_AD_BackgroundCal() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_SetBackgroundCal(bool CalON) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_CAL_Self() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_CAL_Offset() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_CAL_FullScale() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_CAL_Pseudo() { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
