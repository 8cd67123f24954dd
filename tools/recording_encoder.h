#pragma once
// How a recording's samples become a file of one format. RecordingWriter drives it: rows as they
// arrive, then the end of the run, or after a write error what can still be saved.

#include <memory>
#include <vector>

#include "recording_format.h"
#include "services/clock.h"

namespace ravurevare::tool {

class RecordingOutput;

class RecordingEncoder {
public:
    virtual ~RecordingEncoder() = default;
    // Hands what it holds to the system at least every second of `now`, as the text formats do.
    virtual void add(const SampleRow& row, services::Micros now) = 0;
    // Writes the summary and the final status; the output is committed after it.
    virtual void finish(RunStatus status, const std::vector<PlateSummary>& plates) = 0;
    // After a write error: leaves what was written a readable file marked failed, where it can.
    virtual void markFailed() noexcept = 0;
};

// HDF5 (where the build has it) and C3D; CSV and NDJSON are RecordingWriter's own.
std::unique_ptr<RecordingEncoder> makeHdf5Encoder(RecordingOutput& output, const RecordingHeader& header);
std::unique_ptr<RecordingEncoder> makeC3dEncoder(RecordingOutput& output, const RecordingHeader& header);

}  // namespace ravurevare::tool
