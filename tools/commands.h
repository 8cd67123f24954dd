#pragma once
// The tool's commands, each on a rig of open plates. They write results to `out` and return the
// process exit code; failures are thrown as ToolError (or the component's own errors).

#include <cstdint>
#include <ostream>
#include <string>

#include "plate_rig.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

// One line per plate found: path, serial number, firmware, type.
int runList(PlateRig& rig, std::ostream& out);

struct RecordOptions {
    double rateHz = 100.0;
    std::int32_t samples = 1000;
    std::int32_t zeroSamples = 100;
    std::string output;
};

// Zeroes every plate, records from all of them together and writes the CSV file.
int runRecord(PlateRig& rig, const RecordOptions& options, std::ostream& out, TerminalProgress& progress);

}  // namespace ravurevare::tool
