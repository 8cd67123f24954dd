#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

ZEL_HID_PlateDevice::ZEL_HID_PlateDevice(PlateEnvironment environment) : env_(environment) { RAVUREVARE_NOT_BUILT_YET; }

ZEL_HID_PlateDevice::~ZEL_HID_PlateDevice() = default;

void ZEL_HID_PlateDevice::advise(PlateDeviceEvents* sink) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::unadvise(PlateDeviceEvents* sink) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_DevicePathName(bool ReOpen, const std::u16string& value) { RAVUREVARE_NOT_BUILT_YET; }

std::u16string ZEL_HID_PlateDevice::get_DevicePathName(bool ReOpen) const { RAVUREVARE_NOT_BUILT_YET; }

std::int32_t ZEL_HID_PlateDevice::get_HID() const { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_DeviceIsOpen() const { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_DeviceIsInitialized() const { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_AcquisitionON() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_DeviceIsPolled(bool bForceRefresh, bool value) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_DeviceIsPolled(bool bForceRefresh) const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AnalogPowerON(bool bForceRefresh, bool value) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_AnalogPowerON(bool bForceRefresh) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_AD_Sleep(bool bForceRefresh, bool value) { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::get_AD_Sleep(bool bForceRefresh) const { RAVUREVARE_NOT_BUILT_YET; }

std::uint8_t ZEL_HID_PlateDevice::get_FirmwareVersionMajor() const { RAVUREVARE_NOT_BUILT_YET; }

std::uint8_t ZEL_HID_PlateDevice::get_FirmwareVersionMinor() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::put_SerialNumber(const std::u16string& value) { RAVUREVARE_NOT_BUILT_YET; }

std::u16string ZEL_HID_PlateDevice::get_SerialNumber() const { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::DeviceRemoved() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::ResetState() { RAVUREVARE_NOT_BUILT_YET; }

bool ZEL_HID_PlateDevice::OpenDevice(const std::u16string& path) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CloseDevice() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::prv_objKeepAliveTimer_Tick() { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
