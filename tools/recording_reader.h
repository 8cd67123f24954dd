#pragma once
// A recording read back from its file, whatever its format, for `convert`: the description,
// the sample rows in the file's order, then how the run ended.

#include <memory>
#include <string>
#include <vector>

#include "recording_format.h"

namespace ravurevare::tool {

class RecordingReader {
public:
    virtual ~RecordingReader() = default;
    virtual const RecordingHeader& header() const = 0;
    // The next sample; false after the last. Throws ToolError at a line that is not a sample.
    virtual bool next(SampleRow& row) = 0;
    // Valid once next() returned false: the status the file ends with and its per-plate
    // summaries (none when the run never wrote one).
    virtual RunStatus status() const = 0;
    virtual const std::vector<PlateSummary>& summaries() const = 0;
};

// Opens a recording in the format its name says (see formatForName). Throws ToolError.
std::unique_ptr<RecordingReader> openRecording(const std::string& path);

// A CSV line's fields.
std::vector<std::string> splitFields(const std::string& line);

std::unique_ptr<RecordingReader> openTextRecording(const std::string& path, SampleFormat format);
std::unique_ptr<RecordingReader> openHdf5Recording(const std::string& path);

}  // namespace ravurevare::tool
