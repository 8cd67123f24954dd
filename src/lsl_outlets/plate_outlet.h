#pragma once
// A plate as a Lab Streaming Layer stream: one outlet per plate, found again by its serial number
// after a restart or replug, with each frame stamped at its place on the plate's own time axis
// (never the moment it happened to be pushed), so a lost frame is a missing sample.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lsl_outlets/lsl_clock_bridge.h"
#include "lsl_outlets/plugin_abi.h"

namespace lsl {
class stream_outlet;
}

namespace ravurevare::lsl_outlets {

struct PlateStream {
    std::string prefix = "RAVUREVARE";  // the stream is named "<prefix> <serial>"
    std::string serial;                 // the source id
    double rateHz = 0;
    std::array<std::string, 3> labels{"force 0", "force 1", "force 2"};
    std::string unit = "calibration units";
    // What a recorder keeps about the plate (identity, calibration date, zero set, version).
    std::vector<std::pair<std::string, std::string>> facts{};
};

class PlateOutlet {
public:
    // How long an inlet may fall behind before it loses the oldest samples.
    static constexpr int kBufferedSeconds = 30;
    // How much of a plate's time a chunk holds: what an inlet waits at most, added by chunking.
    // liblsl wakes two threads of the outlet and sends on its socket once a chunk, which is most
    // of what publishing costs at short chunks (bench/README.md): 50 ms keeps sixteen plates at
    // 1000 Hz near liblsl's cost per sample, while a recorder still receives every frame at its
    // own time stamp.
    static constexpr double kChunkSeconds = RAVUREVARE_LSL_CHUNK_MS / 1000.0;

    PlateOutlet(const PlateStream& stream, const ClockBridge& clock, double chunkSeconds = kChunkSeconds);
    ~PlateOutlet();
    PlateOutlet(const PlateOutlet&) = delete;
    PlateOutlet& operator=(const PlateOutlet&) = delete;

    const std::string& name() const { return name_; }
    // True once an inlet is connected, or false after `seconds`.
    bool waitForConsumers(double seconds);
    bool hasConsumers();

    // A frame at `hostTime` on the host's clock. Frames go out in chunks of `chunkSeconds`.
    void push(services::Micros hostTime, const std::array<float, 3>& forces);
    // Sends what a chunk holds so far (the end of a read pass, or of the run).
    void flush();

private:
    const ClockBridge& clock_;
    std::string name_;
    std::unique_ptr<::lsl::stream_outlet> outlet_;
    std::size_t chunkSamples_;
    // The chunk being filled: three values and a time stamp per frame, sized once; `filled_`
    // frames of it hold the frames not yet sent.
    std::vector<float> values_;
    std::vector<double> stamps_;
    std::size_t filled_ = 0;
};

}  // namespace ravurevare::lsl_outlets
