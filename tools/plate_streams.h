#pragma once
// A run's plates as Lab Streaming Layer streams (`--lsl`): a stream per plate, named after its
// serial number, and a marker stream saying what happened to the run, all on the host's clock.

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "lsl_outlets/plugin_abi.h"
#include "lsl_publisher.h"
#include "recording_format.h"
#include "services/clock.h"

namespace ravurevare::tool {

struct LslOptions {
    bool publish = false;
    std::string prefix = "RAVUREVARE";
    double waitS = 0;  // start once every stream has an inlet, or after this long
    double chunkMs = RAVUREVARE_LSL_CHUNK_MS;  // what an inlet waits at most, against CPU
};

class PlateStreams {
public:
    // Publishes every plate described, with a line to `log` per stream. Throws ToolError when
    // there is no LSL support or a stream cannot be made.
    PlateStreams(const LslOptions& options, const std::vector<PlateDescription>& plates,
                 const services::Clock& clock, std::ostream& log);

    // The frame of plate `position` (from 1) at its place on the host's clock.
    // The row's frame on the stream of the plate described `stream`-th (from 0), and a marker
    // before it when frames were lost; the first row of a run also marks its start.
    void publish(std::size_t stream, const SampleRow& row);
    // The next row published starts a run (a capture of the live view, say).
    void newRun() { started_ = false; }
    void mark(const std::string& text) { publisher_.mark(text, clock_.now()); }
    bool waitForInlets(double seconds) { return publisher_.waitForInlets(seconds); }
    // Sends what the outlets hold back for their next chunk.
    void flush() { publisher_.flush(); }

private:
    const services::Clock& clock_;
    LslPublisher publisher_;
    std::vector<std::string> serials_;
    bool started_ = false;
};

}  // namespace ravurevare::tool
