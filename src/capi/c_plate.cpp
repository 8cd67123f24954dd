// The C entry points of one plate: identity, status, settings, latency, matrices and commands.

#include <cmath>

#include "capi/c_text.h"
#include "capi/handles.h"

using ravurevare::capi::copyText;
using ravurevare::capi::fillUpTo;
using ravurevare::capi::guarded;
using ravurevare::capi::plateOf;
using ravurevare::capi::requireArgument;

extern "C" {

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_info(ravurevare_plate plate,
                                                                           ravurevare_plate_info* info) {
    // Builds the whole struct in a zeroed local, then fillUpTo checks info and struct_size and
    // copies only as much as the caller's struct holds. Serial number and path are cut at a UTF-8
    // character boundary when they do not fit.
    return guarded([&] {
        ravurevare::Plate& p = plateOf(plate);
        const ravurevare::PlateIdentity identity = p.identity();
        ravurevare_plate_info value{};
        value.number = identity.number;
        copyText(value.serial_number, identity.serialNumber);
        copyText(value.device_path, identity.path);
        value.firmware_major = identity.firmwareMajor;
        value.firmware_minor = identity.firmwareMinor;
        value.vendor_id = identity.vendorId;
        value.product_id = identity.productId;
        // Reported as 1 or 0 rather than as a C++ bool.
        value.present = p.present() ? 1 : 0;
        fillUpTo(info, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_status(ravurevare_plate plate,
                                                                             ravurevare_plate_status* status) {
    return guarded([&] {
        // Here the pointer is checked before the plate is asked for its status; the other getters
        // query the plate first and leave the check to fillUpTo.
        requireArgument(status, "status");
        const ravurevare::PlateStatus s = plateOf(plate).status();
        ravurevare_plate_status value{};
        value.temperature_now = s.temperatureNow;
        value.temperature_min = s.temperatureMin;
        value.temperature_max = s.temperatureMax;
        value.time_on = s.timeOn;
        value.uses = s.uses;
        value.analog_power_on = s.analogPowerOn ? 1 : 0;
        value.acquisition_on = s.acquisitionOn ? 1 : 0;
        fillUpTo(status, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_settings(ravurevare_plate plate,
                                                                               ravurevare_plate_settings* settings) {
    return guarded([&] {
        // The settings are read from the plate before fillUpTo checks the caller's struct.
        const ravurevare::ConverterSettings s = plateOf(plate).settings();
        ravurevare_plate_settings value{};
        value.rate_hz = s.rateHz;
        value.three_db_hz = s.threeDbHz;
        value.excitation_volts = s.excitationVolts;
        value.turbo_mode = s.turboMode;
        value.decimation = s.decimation;
        value.in_range = s.inRange ? 1 : 0;
        fillUpTo(settings, value);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_latency(ravurevare_plate plate,
                                                                              ravurevare_plate_latency* latency) {
    return guarded([&] {
        // Same pattern as the other getters: the figures are read into a zeroed local, then copied
        // up to the caller's struct_size.
        const ravurevare::Latency figures = plateOf(plate).latency();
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

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_calibration(ravurevare_plate plate,
                                                                                  float matrix[9]) {
    return guarded([&] {
        // The matrix is flattened row by row, so row i, column j lands at index 3i + j; row 1,
        // column 2 goes to matrix[5].
        const ravurevare::CalibrationMatrix calibration = plateOf(plate).calibration();
        requireArgument(matrix, "matrix");
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) matrix[3 * i + j] = calibration[i][j];
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_get_zero(ravurevare_plate plate, int32_t zero[3]) {
    return guarded([&] {
        // The plate's three zero values are copied into the caller's array in channel order.
        const ravurevare::ZeroSet used = plateOf(plate).zero();
        requireArgument(zero, "zero");
        std::copy(used.begin(), used.end(), zero);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_set_rate(ravurevare_plate plate, double rate_hz) {
    // Any error that setRate throws becomes the returned status through guarded.
    return guarded([&] { plateOf(plate).setRate(rate_hz); });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_repair_settings(ravurevare_plate plate) {
    // Like every entry point here, errors reach the caller only as the status that guarded
    // returns.
    return guarded([&] { plateOf(plate).repairSettings(); });
}

}  // extern "C"
