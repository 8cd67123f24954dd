// The C entry points of one plate: identity, status, settings, latency, matrices and rate.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "capi/last_error.h"
#include "capi/session.h"
#include "common/text.h"

using ravurevare::capi::guarded;
using ravurevare::capi::InterfaceError;
using ravurevare::capi::requireArgument;

namespace {

ravurevare::ZEL_HID_PlateDevice& device(ravurevare_plate* plate) {
    requireArgument(plate, "plate");
    plate->session.checkThread();
    return *plate->device;
}

// Copies UTF-8 text into a fixed buffer, cut at a character boundary when it does not fit.
template <std::size_t N>
void copyText(char (&buffer)[N], const std::u16string& text) {
    const std::string utf8 = ravurevare::text::toUtf8(text);
    std::size_t length = std::min(utf8.size(), N - 1);
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
    std::memcpy(buffer, utf8.data(), length);
    buffer[length] = '\0';
}

// Fills the caller's struct up to the size it says it has: a caller compiled against an older,
// shorter struct gets only the members it knows.
template <typename Struct>
void fillUpTo(Struct* out, Struct& value) {
    requireArgument(out, "the struct");
    if (out->struct_size < sizeof(std::uint32_t))
        throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "struct_size is not set");
    const std::size_t size = std::min<std::size_t>(out->struct_size, sizeof(Struct));
    value.struct_size = static_cast<std::uint32_t>(size);
    std::memcpy(out, &value, size);
}

}  // namespace

extern "C" {

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_info(ravurevare_plate* plate,
                                                                           ravurevare_plate_info* info) {
    return guarded([&] {
        auto& d = device(plate);
        ravurevare_plate_info value{};
        value.position = plate->position;
        copyText(value.serial_number, d.get_SerialNumber());
        copyText(value.device_path, d.get_DevicePathName());
        value.firmware_major = d.get_FirmwareVersionMajor();
        value.firmware_minor = d.get_FirmwareVersionMinor();
        value.vendor_id = d.get_VID();
        value.product_id = d.get_PID();
        fillUpTo(info, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_status(ravurevare_plate* plate,
                                                                             ravurevare_plate_status* status) {
    return guarded([&] {
        auto& d = device(plate);
        ravurevare_plate_status value{};
        value.temperature_now = d.get_Status_Temp_Act();
        value.temperature_min = d.get_Status_Temp_Min();
        value.temperature_max = d.get_Status_Temp_Max();
        value.time_on = d.get_Status_TimeOn();
        value.uses = d.get_Status_NUses();
        value.analog_power_on = d.get_AnalogPowerON() ? 1 : 0;
        value.acquisition_on = d.get_AcquisitionON() ? 1 : 0;
        fillUpTo(status, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_settings(ravurevare_plate* plate,
                                                                               ravurevare_plate_settings* settings) {
    return guarded([&] {
        auto& d = device(plate);
        ravurevare_plate_settings value{};
        value.rate_hz = d.get_AD_Frequency(false);
        value.three_db_hz = d.get_AD_3DBFrequency(false);
        value.excitation_volts = d.get_AD_VExcitation(false);
        value.turbo_mode = d.get_AD_TurboMode(false);
        value.decimation = d.get_AD_Decimation(false);
        fillUpTo(settings, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_latency(ravurevare_plate* plate,
                                                                              ravurevare_plate_latency* latency) {
    return guarded([&] {
        const ravurevare::LatencyFigures figures = device(plate).latencyFigures();
        ravurevare_plate_latency value{};
        value.most_per_pass = figures.mostPerPass;
        value.reports = figures.reports;
        value.passes = figures.passes;
        value.p50_us = figures.p50Micros;
        value.p99_us = figures.p99Micros;
        value.max_us = figures.maxMicros;
        fillUpTo(latency, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_calibration(ravurevare_plate* plate,
                                                                                  float matrix[9]) {
    return guarded([&] {
        auto& d = device(plate);
        requireArgument(matrix, "matrix");
        const auto calibration = d.get_CalibMat();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) matrix[3 * i + j] = calibration(i, j);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_zero(ravurevare_plate* plate, int32_t zero[3]) {
    return guarded([&] {
        device(plate);
        requireArgument(zero, "zero");
        const auto used = plate->zero();
        std::copy(used.begin(), used.end(), zero);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_set_rate(ravurevare_plate* plate, double rate_hz) {
    return guarded([&] {
        auto& d = device(plate);
        if (!std::isfinite(rate_hz) || rate_hz <= 0)
            throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "rate_hz must be a positive number");
        if (plate->session.running())
            throw InterfaceError(RAVUREVARE_ERROR_STATE, "cannot set the rate while an acquisition runs");
        d.put_AD_Frequency(false, static_cast<float>(rate_hz));
    });
}

}  // extern "C"
