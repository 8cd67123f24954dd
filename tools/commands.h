#pragma once
// The tool's commands, each on the session's plates. They write results to `out` and return the
// process exit code; failures are thrown as ToolError, std::system_error (with the system's
// reason) or the component's own errors.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "plate_streams.h"
#include "recording_format.h"
#include "terminal_progress.h"
#include "tool_session.h"
#include "trial_gate.h"

namespace ravurevare::tool {

struct ReportOptions {
    PlateChoice choice;
    bool json = false;
};

// One line per plate found: position, serial number, firmware, path, type.
int runList(ToolSession& session, const ReportOptions& options, std::ostream& out, TerminalProgress& progress);
// Identity, firmware, calibration matrix, zero sets, converter settings, service dates.
int runInfo(ToolSession& session, const ReportOptions& options, std::ostream& out, TerminalProgress& progress);
// Temperatures, excitation, time on, uses, state bits.
int runStatus(ToolSession& session, const ReportOptions& options, std::ostream& out, TerminalProgress& progress);

struct ZeroOptions {
    ReportOptions report;
    double rateHz = 0;  // 0: the rate the plate is set to
    std::int32_t samples = 100;
    bool store = false;  // write the zero set to the plate, not only keep it for the tool
};

int runZero(ToolSession& session, const ZeroOptions& options, std::ostream& out, TerminalProgress& progress);

struct RecordOptions {
    PlateChoice choice;
    double rateHz = 100.0;
    std::int64_t samples = 0;   // per plate; 0: no limit
    double durationS = 0;       // 0: no limit
    bool zero = true;
    std::int32_t zeroSamples = 100;
    double zeroRateHz = 0;      // 0: the recording's rate
    bool store = false;         // keep the rate in the plate and write the new zero set to it
    std::string output = "-";
    bool force = false;
    SampleFormat format = SampleFormat::Csv;
    bool formatGiven = false;   // else the output's extension says (see formatForName)
    bool describe = true;       // header and summary; a live stream has the column names only
    bool stats = false;         // per plate, the latency figures of the run after the closing line
    LslOptions lsl;
    std::vector<std::pair<std::string, std::string>> meta;  // into the header (see metaEntry)
    std::optional<Trigger> trigger;  // a triggered trial (see trial_gate.h)
    double preS = 0.5;
    double postS = 3;
    int trials = 0;  // numbered files, one per trigger (see trial_files.h); 0: one trial, the output's name
};

// Records every chosen plate into the output as the samples arrive (`record` and `stream`).
// `log` gets the closing line.
int runRecord(ToolSession& session, const RecordOptions& options, std::ostream& out, std::ostream& log,
              TerminalProgress& progress);

struct PlotOptions {
    std::string input;
    std::string output;  // empty: the input's name with .svg
    bool force = false;
};

// Draws a recording (CSV, NDJSON or HDF5, see recording_reader.h) as an SVG picture.
int runPlot(const PlotOptions& options, std::ostream& out);

struct ConvertOptions {
    std::string input;
    std::string output;
    std::optional<SampleFormat> format;  // none: the output's name says it
    bool force = false;
};

// Writes a recording in another format (see recording_reader.h for what it reads).
int runConvert(const ConvertOptions& options, std::ostream& out);

}  // namespace ravurevare::tool
