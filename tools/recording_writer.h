#pragma once
// One recording from its header to its committed file, shared by `record` and the live view's
// recordings so that both write the same files with the same guarantees: the description first
// (its status saying "recording"), rows as they arrive, handed to the system at least every
// second, then the summary, the status rewritten in place and the file renamed into place.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ravurevare/plate.hpp"
#include "recording_encoder.h"
#include "recording_format.h"
#include "recording_output.h"
#include "services/clock.h"

namespace ravurevare::tool {

// The plate as a recording's header describes it, with the zero set the recording subtracts.
PlateDescription describePlate(const Plate& plate, const std::array<std::int32_t, 3>& zero, std::string zeroSource);
// The machine's name for the header, empty when it cannot be had.
std::string hostName();

class RecordingWriter {
public:
    // Writes the header (or, without one, the column names alone: CSV and NDJSON only) and hands
    // it to the system at once, so that a full disk or a closed pipe ends the run before it starts.
    RecordingWriter(RecordingOutput& output, SampleFormat format, const RecordingHeader* header);

    // A recording with rows in it that is neither finished nor kept is kept, marked failed.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void add(const SampleRow& row, services::Micros now);
    // Writes the summary, rewrites the header's status and commits the file.
    void finish(RunStatus status, const std::vector<PlateSummary>& plates);
    // After a write error (or any failure that ends the run): keeps the rows written whole,
    // the status rewritten to "failed" and the summary added where they fit. Returns where the
    // file is; empty when there is nothing to say (standard output, a device, no rows yet).
    std::string keepFailed() noexcept;

private:
    RecordingOutput& output_;
    std::unique_ptr<RecordingEncoder> encoder_;
    std::int64_t rows_ = 0;
    bool settled_ = false;
};

}  // namespace ravurevare::tool
