/*
 * Writes a whole recording as one CSV text after the run, from per-plate descriptions and the
 * samples gathered for each plate. describePlate reads a plate device's identity, calibration,
 * zero and converter settings into a PlateDescription. writeRecordingCsv then emits a summary
 * comment, the comment lines of each plate in order, one header row and one row per sample index
 * holding every plate's values side by side.
 */
#include "recording_csv.h"

#include <cstdio>

#include "common/text.h"

namespace ravurevare::tool {

namespace {

// Enough digits to give back the same single-precision value.
std::string number(double value) {
    // %.9g of a double needs at most about 16 characters, so 32 bytes always hold it; 0.1f, for
    // example, prints as 0.100000001.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// k is the plate's number from 1, and each line starts with "# plate k " so that lines of
// different plates stay apart.
void describe(std::ostream& out, int k, const PlateDescription& plate) {
    const std::string prefix = "# plate " + std::to_string(k) + " ";
    out << prefix << "path: " << plate.path << '\n';
    out << prefix << "serial_number: " << plate.serialNumber << '\n';
    out << prefix << "firmware: " << plate.firmware << '\n';
    // The bounds are inclusive on both ends, so a matrix with bounds 1..3 by 1..3 gives three
    // lines of three numbers.
    for (std::int32_t row = plate.calibration.lbound(1); row <= plate.calibration.ubound(1); ++row) {
        out << prefix << "calibration_row_" << row << ':';
        for (std::int32_t col = plate.calibration.lbound(2); col <= plate.calibration.ubound(2); ++col)
            out << ' ' << number(plate.calibration(row, col));
        out << '\n';
    }
    out << prefix << "zero_counts:";
    for (const std::int32_t value : plate.zero.elements()) out << ' ' << value;
    out << '\n';
    out << prefix << "converter: excitation_v=" << number(plate.excitationVolts) << " turbo=" << plate.turboMode
        << " decimation=" << plate.decimation << " rate_hz=" << number(plate.rateHz)
        << " 3db_hz=" << number(plate.threeDbHz) << '\n';
}

}  // namespace

PlateDescription describePlate(ZEL_HID_PlateDevice& plate) {
    PlateDescription d;
    d.path = text::toUtf8(plate.get_DevicePathName());
    d.serialNumber = text::toUtf8(plate.get_SerialNumber());
    // Major 2 and minor 15 give "2.15".
    d.firmware = std::to_string(plate.get_FirmwareVersionMajor()) + "." + std::to_string(plate.get_FirmwareVersionMinor());
    d.calibration = plate.get_CalibMat();
    d.zero = plate.get_Zero(false);
    d.excitationVolts = plate.get_AD_VExcitation(false);
    d.turboMode = plate.get_AD_TurboMode(false);
    d.decimation = plate.get_AD_Decimation(false);
    d.rateHz = plate.get_AD_Frequency(false);
    d.threeDbHz = plate.get_AD_3DBFrequency(false);
    return d;
}

// Needs at least one plate and one sample set, because front() is read without a check. The sample
// count and the rate come from the first plate, so every other plate must hold at least as many
// rows and share that rate.
void writeRecordingCsv(std::ostream& out, const std::vector<PlateDescription>& plates,
                       const std::vector<PlateSamples>& samples) {
    const double rate = plates.front().rateHz;
    out << "# ravurevare recording: " << plates.size() << " plates, " << samples.front().counts.size()
        << " samples each at " << number(rate) << " Hz\n";
    for (std::size_t k = 0; k < plates.size(); ++k) describe(out, static_cast<int>(k + 1), plates[k]);

    out << "time_s";
    // Each plate adds nine columns, so two plates give 1 + 18 = 19 columns, p1_counts_0 through
    // p2_force_2.
    for (std::size_t k = 1; k <= plates.size(); ++k) {
        for (const char* quantity : {"counts", "volts", "force"})
            for (int c = 0; c < 3; ++c) out << ",p" << k << '_' << quantity << '_' << c;
    }
    out << '\n';

    char time[32];
    for (std::size_t s = 0; s < samples.front().counts.size(); ++s) {
        // Time is the sample index over the first plate's rate: sample 250 at 1000 Hz gives
        // 0.250000.
        std::snprintf(time, sizeof time, "%.6f", static_cast<double>(s) / rate);
        out << time;
        // Values follow the order of `samples`, which has to match the order of `plates` for the
        // header names to fit.
        for (const PlateSamples& plate : samples) {
            for (const std::int32_t v : plate.counts[s]) out << ',' << v;
            for (const float v : plate.volts[s]) out << ',' << number(v);
            for (const float v : plate.forces[s]) out << ',' << number(v);
        }
        out << '\n';
    }
}

}  // namespace ravurevare::tool
