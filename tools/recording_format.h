#pragma once
// The two formats of a recording, one row (CSV) or one object (NDJSON) per sample of one plate,
// so rows go out as they arrive and plates need not wait for each other:
//
//     plate,sample,frame,sequence,time_s,arrival_s,gap,clipped,counts_0..2,volts_0..2,force_0..2
//
// `plate` is the plate's number as the tool's `list` shows it, under which the header describes it, `sample` counts the rows of a plate from 0,
// `frame` the plate's frames since the run's start (lost ones included), `sequence` is the
// frame's own 8-bit number, `time_s` the frame's time on the plate (frame / rate), `arrival_s`
// the host's time of arrival since the start, `gap` the number of frames lost before this one,
// `clipped` 1 when a channel was at an end of the converter's range. Counts are zero-corrected converter counts, volts the bridge output, forces in the
// units of the calibration matrix.
//
// The CSV file starts with the column names, so that a loader that takes the first line for
// them (numpy's genfromtxt) finds them there, then '#' comment lines describing the run and each
// plate, and ends with a summary in comment lines; NDJSON starts with a "header" object and ends with a "summary"
// object. Text that came from a plate is written as a JSON string in both. The header's status
// says "recording" until the run ends, when a file is rewritten in place to say "complete",
// "interrupted" or "failed"; the summary says it too.

#include "services/clock.h"
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounded_array_2d.h"
#include "plate_layout.h"

namespace ravurevare::tool {

struct PlateDescription {
    int number = 0;  // the plate's number, which its rows carry; 0: its place in the header
    std::u16string serialNumber;
    std::u16string path;
    std::string firmware;
    BoundedArray2D<float> calibration;
    std::array<std::int32_t, 4> storedZero{};  // the plate's current zero set
    std::array<std::int32_t, 3> zeroUsed{};    // what this recording subtracts
    std::string zeroSource;
    float excitationVolts = 0;
    std::int16_t turboMode = 0;
    std::int16_t decimation = 0;
    float rateHz = 0;
    float threeDbHz = 0;
    PlateLayout layout;  // the lab's names, unit and position for it
};

struct RecordingHeader {
    std::string version;
    std::string started;  // ISO 8601, UTC
    std::string host;
    std::vector<PlateDescription> plates;
    // The lab's words for the run (`--meta subject=S01`), in the order given.
    std::vector<std::pair<std::string, std::string>> meta{};
};

struct SampleRow {
    int plate = 0;     // the plate's number
    int position = 0;  // its place among the recording's plates, from 1 (not written)
    std::int64_t sample = 0;
    std::int64_t frame = 0;  // since the run's start
    int sequence = 0;
    double timeS = 0;
    double arrivalS = 0;
    std::int64_t gap = 0;  // frames lost before this one
    services::Micros hostTime = 0;  // the frame's place on the host's clock (not written)
    bool clipped = false;
    std::array<std::int32_t, 3> counts{};
    std::array<float, 3> volts{};
    std::array<float, 3> forces{};
};

struct PlateSummary {
    int plate = 0;  // the plate's number; 0: its place in the header
    std::int64_t samples = 0;
    std::int64_t framesLost = 0;
    std::int64_t clipped = 0;
    std::optional<std::array<double, 3>> zeroDeviation;  // counts, when zeroed in this run
};

enum class RunStatus { Recording, Complete, Interrupted, Failed };
enum class SampleFormat { Csv, Ndjson, Hdf5, C3d };

// The format a file's name asks for: .csv, .ndjson or .jsonl, .h5 or .hdf5, .c3d (any case);
// `fallback` for any other name.
SampleFormat formatForName(const std::string& path, SampleFormat fallback);
// HDF5 and C3D are binary files written in place and finished at the end: not a stream.
inline bool isBinary(SampleFormat format) { return format == SampleFormat::Hdf5 || format == SampleFormat::C3d; }

// One `--meta key=value`: a key of a letter then up to 31 letters, digits or underscores, a
// value of at most 255 bytes without control characters. Throws UsageError.
std::pair<std::string, std::string> metaEntry(const std::string& text);

// The number a plate described `k`-th (from 0) goes by.
inline int numberOf(const PlateDescription& plate, std::size_t k) {
    return plate.number > 0 ? plate.number : static_cast<int>(k + 1);
}
inline int numberOf(const PlateSummary& plate, std::size_t k) {
    return plate.plate > 0 ? plate.plate : static_cast<int>(k + 1);
}

const char* statusWord(RunStatus status);
std::optional<RunStatus> statusFromWord(std::string_view word);

class RecordingFormat {
public:
    virtual ~RecordingFormat() = default;
    // The description of the run, ending with the column names (CSV); its status is written by
    // status(), all of whose texts have the same length.
    virtual std::string header(const RecordingHeader& header) const = 0;
    virtual std::string status(RunStatus status) const = 0;
    // The column names alone (CSV), for a live stream without description.
    virtual std::string columns() const = 0;
    virtual void appendRow(const SampleRow& row, std::string& out) const = 0;
    virtual std::string summary(RunStatus status, const std::vector<PlateSummary>& plates) const = 0;
};

std::unique_ptr<RecordingFormat> makeRecordingFormat(SampleFormat format);

}  // namespace ravurevare::tool
