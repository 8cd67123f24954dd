// What writing a recording costs per frame of 16 plates at 1000 Hz, in CSV and in HDF5, and how
// large each file is: rows like a loaded plate's (noisy counts, volts and forces, arrival times
// with jitter) go through the writer `record` uses, on the process's CPU clock.
//
// Usage: recording_write_bench [seconds] [directory]

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "recording_output.h"
#include "recording_writer.h"

namespace ravurevare::tool {
namespace {

// Sixteen plates at 1000 Hz give 16 000 rows for each second recorded, and main divides the file
// size by that product to get bytes per sample.
constexpr int kPlates = 16;
constexpr double kRateHz = 1000;

// Builds one header for all plates: serials run BENCHA to BENCHP (u'A' + k for k = 0..15), and
// each plate gets the shared rate.
RecordingHeader header() {
    RecordingHeader h{"bench", "2026-01-01T00:00:00Z", "bench", {}};
    for (int k = 0; k < kPlates; ++k) {
        PlateDescription d;
        d.serialNumber = u"BENCH" + std::u16string(1, static_cast<char16_t>(u'A' + k));
        d.calibration = BoundedArray2D<float>(0, 3, 0, 3);
        d.rateHz = static_cast<float>(kRateHz);
        h.plates.push_back(d);
    }
    return h;
}

struct Figures {
    double cpuPerFrameUs;
    std::uintmax_t bytes;
};

// Any earlier file is removed first, so file_size reports only this run. The fixed seed 7 gives
// both formats the same rows, so their sizes compare like for like.
Figures measure(const std::string& path, SampleFormat format, int seconds) {
    std::filesystem::remove(path);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 150);
    // The stream handed to RecordingOutput is never read afterwards.
    std::ostringstream unused;
    const RecordingHeader h = header();
    // std::clock counts the process's CPU time, not wall time, so time spent waiting is left out
    // of the figure.
    const std::clock_t start = std::clock();
    {
        // The inner scope ends writer and output before the clock is read again and before
        // file_size, so whatever they do on destruction is timed and done before the size is
        // taken.
        RecordingOutput output(path, false, unused);
        RecordingWriter writer(output, format, &h);
        const std::int64_t frames = static_cast<std::int64_t>(seconds * kRateHz);
        for (std::int64_t f = 0; f < frames; ++f)
            for (int k = 0; k < kPlates; ++k) {
                SampleRow row;
                row.plate = row.position = k + 1;
                row.sample = row.frame = f;
                // The sequence wraps at 256, so frame 300 gets 44.
                row.sequence = static_cast<int>(f % 256);
                row.timeS = static_cast<double>(f) / kRateHz;
                // Arrival comes 2 ms after the sample time, plus noise with a standard deviation
                // of 150 × 1e-6 s, or 150 µs.
                row.arrivalS = row.timeS + 0.002 + noise(random) * 1e-6;
                for (std::size_t c = 0; c < 3; ++c) {
                    // Channel c centres on 20 000 × (c + 1) counts (20 000, 40 000 and 60 000),
                    // with noise of standard deviation 150 counts.
                    row.counts[c] = static_cast<std::int32_t>(20000 * (c + 1) + noise(random));
                    row.volts[c] = static_cast<float>(row.counts[c] * 2.98e-7);
                    row.forces[c] = static_cast<float>(row.counts[c] * 0.0125);
                }
                // The second argument is the sample time in whole microseconds, so frame 1500
                // gives 1.5 s and 1 500 000.
                writer.add(row, static_cast<services::Micros>(row.timeS * 1e6));
            }
        // One default-constructed summary is passed per plate.
        writer.finish(RunStatus::Complete, std::vector<PlateSummary>(kPlates));
    }
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // CPU time per frame in µs: for example, 0.48 s of CPU over 30 × 1000 = 30 000 frames gives 16
    // µs.
    return {cpu * 1e6 / (seconds * kRateHz), std::filesystem::file_size(path)};
}

}  // namespace
}  // namespace ravurevare::tool

int main(int argc, char** argv) {
    using namespace ravurevare::tool;
    // Defaults are 30 seconds and the current directory.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string directory = argc > 2 ? argv[2] : ".";
    // CSV is always measured, and HDF5 only when the build defines RAVUREVARE_HDF5.
    const Figures csv = measure(directory + "/bench.csv", SampleFormat::Csv, seconds);
    std::printf("csv:  %.1f us CPU per frame of %d plates, %.1f bytes per sample\n", csv.cpuPerFrameUs, kPlates,
                static_cast<double>(csv.bytes) / (seconds * kRateHz * kPlates));
#ifdef RAVUREVARE_HDF5
    // The printed ratio is CSV bytes over HDF5 bytes, so 48 MB against 12 MB prints 4.0.
    const Figures hdf5 = measure(directory + "/bench.h5", SampleFormat::Hdf5, seconds);
    std::printf("hdf5: %.1f us CPU per frame of %d plates, %.1f bytes per sample (%.1f times smaller)\n",
                hdf5.cpuPerFrameUs, kPlates, static_cast<double>(hdf5.bytes) / (seconds * kRateHz * kPlates),
                static_cast<double>(csv.bytes) / static_cast<double>(hdf5.bytes));
#endif
    return 0;
}
