#pragma once
// A run's plates as Lab Streaming Layer streams (`--lsl`): a stream per plate, named after its
// serial number, and a marker stream saying what happened to the run, all on the host's clock.

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "lsl_publisher.h"
#include "recording_format.h"
#include "services/clock.h"

namespace ravurevare::tool {

class PlateStreams {
public:
    // Publishes every plate described, with a line to `log` per stream. Throws ToolError when
    // there is no LSL support or a stream cannot be made.
    PlateStreams(const std::string& prefix, const std::vector<PlateDescription>& plates,
                 const services::Clock& clock, std::ostream& log);

    // The frame of plate `position` (from 1) at its place on the host's clock.
    void publish(int position, services::Micros hostTime, const std::array<float, 3>& forces) {
        publisher_.push(position - 1, hostTime, forces);
    }
    // Frames lost before the frame published next on plate `position`.
    void framesLost(int position, std::int64_t lost, services::Micros hostTime);
    void mark(const std::string& text) { publisher_.mark(text, clock_.now()); }
    bool waitForInlets(double seconds) { return publisher_.waitForInlets(seconds); }
    // Sends what the outlets hold back for their next chunk.
    void flush() { publisher_.flush(); }

private:
    const services::Clock& clock_;
    LslPublisher publisher_;
    std::vector<std::string> serials_;
};

}  // namespace ravurevare::tool
