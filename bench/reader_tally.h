#pragma once
// What the readers of the comparison (bench/reader_comparison.h) share: when each data frame
// arrived in a node, and what a reader counts of the frames it takes.
//
// "Arrival" is the moment the stand-in for the kernel puts a data frame into a node's queue,
// just before it wakes the node's readers, on the steady clock: the same instant for every
// reader. A reader's latency runs from there to the moment it has the frame's decoded counts
// (or, for the driver, the sample's event) in hand.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/frame_decoding.h"
#include "common/plate_protocol.h"

namespace ravurevare::bench {

inline std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Per plate and 8-bit sequence number, when the last frame of that number arrived. A reader
// looks its frame up long before the number comes round again (256 frames later).
class ArrivalLog {
public:
    explicit ArrivalLog(std::size_t plates) : plates_(plates), times_(new std::atomic<std::int64_t>[plates * 256]) {
        for (std::size_t i = 0; i < plates * 256; ++i) times_[i].store(0, std::memory_order_relaxed);
    }
    std::size_t plates() const { return plates_; }
    // A data frame (the Windows layout, report ID first) arrived in the plate's node now.
    void record(std::size_t plate, const std::uint8_t* report) {
        if (plate >= plates_ || report[1] != protocol::reply::kDataFrame) return;
        slot(plate, report[protocol::frame::kSequenceByte]).store(steadyNanos(), std::memory_order_release);
    }
    std::int64_t at(std::size_t plate, std::uint8_t sequence) const {
        return slot(plate, sequence).load(std::memory_order_acquire);
    }

private:
    std::atomic<std::int64_t>& slot(std::size_t plate, std::uint8_t sequence) const {
        return times_[plate * 256 + sequence];
    }
    std::size_t plates_;
    std::unique_ptr<std::atomic<std::int64_t>[]> times_;
};

// One plate's frames as a reader takes them: how many, how many its sequence numbers say are
// missing, and each frame's latency from its arrival.
class PlateTally {
public:
    // The frame with this sequence number is in the reader's hands now.
    void take(std::size_t plate, std::uint8_t sequence, const ArrivalLog& arrivals) {
        const std::int64_t now = steadyNanos();
        if (seen_ && protocol::breaksSequence(expecting_, sequence))
            lost_ += static_cast<std::uint8_t>(sequence - expecting_);
        expecting_ = sequence + 1;
        seen_ = true;
        ++frames_;
        const std::int64_t arrived = arrivals.at(plate, sequence);
        // A frame read before its arrival was logged, or a slot of a number's earlier frame
        // (more than a quarter of a second ago), tells nothing.
        if (arrived > 0 && now >= arrived && now - arrived < 250'000'000) latencies_.push_back(now - arrived);
    }
    std::int64_t frames() const { return frames_; }
    std::int64_t lost() const { return lost_; }
    const std::vector<std::int64_t>& latencies() const { return latencies_; }
    void reserve(std::size_t frames) { latencies_.reserve(frames); }

private:
    std::int32_t expecting_ = 0;
    bool seen_ = false;
    std::int64_t frames_ = 0;
    std::int64_t lost_ = 0;
    std::vector<std::int64_t> latencies_;
};

// A ring of decoded counts: what the bare readers keep of each frame.
class CountsRing {
public:
    void store(const protocol::DecodedFrame& frame) { ring_[next_++ % ring_.size()] = frame.counts; }
    // The sum of what the ring holds: handed back with the reader's tally so that no compiler
    // takes the decoding and the stores for dead code.
    std::int64_t total() const {
        std::int64_t sum = 0;
        for (const auto& counts : ring_)
            for (const std::int32_t count : counts) sum += count;
        return sum;
    }

private:
    std::array<std::array<std::int32_t, protocol::frame::kChannels>, 4096> ring_{};
    std::size_t next_ = 0;
};

// One reader's run over all plates.
struct ReaderTally {
    std::int64_t frames = 0;
    std::int64_t lost = 0;
    std::int64_t expected = 0;  // frames asked for
    double cpuSeconds = 0;       // every thread of the reader
    double wallSeconds = 0;
    std::vector<std::int64_t> latencies;  // ns
    std::int64_t keptCounts = 0;  // the bare readers' rings, summed at the end
    int libraryThreads = 0;       // threads a library started in the reader's process
    // The driver's CPU seconds on its host thread and on the backend's I/O thread (the rest of
    // cpuSeconds is its writer threads and the process's idle ones).
    double hostSeconds = 0;
    double ioSeconds = 0;

    void add(const PlateTally& plate) {
        frames += plate.frames();
        lost += plate.lost();
        latencies.insert(latencies.end(), plate.latencies().begin(), plate.latencies().end());
    }
    double microsPerFrame() const { return frames > 0 ? 1e6 * cpuSeconds / static_cast<double>(frames) : 0; }
    // The latency at this fraction (0.5, 0.99) in microseconds; sorts the samples.
    double latencyMicros(double fraction) {
        if (latencies.empty()) return 0;
        const auto at = static_cast<std::size_t>(fraction * static_cast<double>(latencies.size() - 1));
        std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(at), latencies.end());
        return static_cast<double>(latencies[at]) / 1000.0;
    }
};

// CPU seconds so far of every thread of the process but the stand-in's (the kernel's and the
// plates' part): each of the reader's threads on its own CPU clock, read so that a reader that
// starts threads of its own, or a library that does, is counted whole.
using ReaderCpu = std::function<double()>;

// What each reader is asked for: plates, rate, frames per plate, and how long it may take.
struct RunShape {
    float rate = 1000.0f;
    std::int64_t framesPerPlate = 0;
    std::chrono::milliseconds deadline{0};
};

}  // namespace ravurevare::bench
