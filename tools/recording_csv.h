#pragma once
// The CSV file of a recording. Comment lines (starting with '#') describe each plate as it was
// recorded: path, serial number, firmware, calibration matrix (rows are force components,
// columns converter channels), current zero set in counts and converter settings. Then one
// header row and one row per sample:
//
//     time_s, then per plate k and channel c: pk_counts_c ..., pk_volts_c ..., pk_force_c ...
//
// Times are seconds from the first sample; counts are zero-corrected converter counts, volts the
// bridge output, forces in the units of the calibration matrix.

#include <ostream>
#include <string>
#include <vector>

#include "common/bounded_array.h"
#include "common/bounded_array_2d.h"
#include "plate/zel_hid_plate_device.h"
#include "plate_runs.h"

namespace ravurevare::tool {

struct PlateDescription {
    std::string path;
    std::string serialNumber;
    std::string firmware;
    BoundedArray2D<float> calibration;
    BoundedArray<std::int32_t> zero;
    float excitationVolts = 0;
    std::int16_t turboMode = 0;
    std::int16_t decimation = 0;
    float rateHz = 0;
    float threeDbHz = 0;
};

PlateDescription describePlate(ZEL_HID_PlateDevice& plate);

void writeRecordingCsv(std::ostream& out, const std::vector<PlateDescription>& plates,
                       const std::vector<PlateSamples>& samples);

}  // namespace ravurevare::tool
