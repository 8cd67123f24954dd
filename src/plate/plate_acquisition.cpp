#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

// Placeholders until this concern is built: each one fails loudly instead of pretending.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::Acquire_Single(bool ReportSample, bool ReportForces) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Acquire_Zero(std::int32_t Samples, bool ReportSample, std::int32_t ReportIntervalMS, std::int32_t SamplesToSkip) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Acquisition_start(std::int32_t Samples, std::int32_t StartFrame, bool ReportSample, bool ReportForces, std::int32_t ReportIntervalMS, std::int32_t SamplesToSkip) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Acquisition_stop() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Capture_Converter_Start(std::int32_t StartFrame, bool ReportSample, bool ReportForces, std::int32_t ReportIntervalMS, std::int32_t SamplesToSkip) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Capture_Recording_Start(std::int32_t Samples) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Capture_Recording_Stop() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::Capture_Converter_Stop() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_Acquisition(bool start, std::int32_t StartFrame) { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::CMD_AcquireSingle() { RAVUREVARE_NOT_BUILT_YET; }

void ZEL_HID_PlateDevice::sizeRunBuffers(std::int32_t samples) { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
