#pragma once
// The forces the host thread hands to the page streams: per plate, a ring of the latest samples
// of fixed size. The host thread appends in batches; each stream reads what came since its own
// cursor. A stream that falls behind by more than the ring holds skips to the oldest sample
// still there, so memory stays the same however slow or many the pages are.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ravurevare::tool::serve {

using Forces = std::array<float, 3>;

struct PlateCounters {
    std::int64_t gaps = 0;
    std::int64_t clipped = 0;
};

// What one stream has not seen yet of one plate.
struct PlateNews {
    std::uint64_t first = 0;    // the index of the first sample in `forces`, counted since the start
    std::uint64_t skipped = 0;  // samples this stream missed because it fell behind
    std::vector<Forces> forces;
    PlateCounters counters;
};

class LatestData {
public:
    LatestData(std::size_t plates, std::size_t capacity);

    // Host thread: adds each plate's new samples (one vector per plate) and its counters.
    void append(const std::vector<std::vector<Forces>>& samples, const std::vector<PlateCounters>& counters);
    // Wakes every waiting stream without data, so that they can end.
    void close();

    // Streams: one cursor per plate, the next index the stream wants.
    using Cursor = std::vector<std::uint64_t>;
    Cursor startCursor() const;
    // Waits until samples newer than the cursor exist, `timeout` passes or the buffer closes;
    // returns what is new (empty when nothing is) and moves the cursor on.
    std::vector<PlateNews> read(Cursor& cursor, std::chrono::milliseconds timeout);
    bool closed() const;

private:
    struct Ring {
        std::vector<Forces> samples;
        std::uint64_t total = 0;  // appended since the start
        PlateCounters counters;
    };
    bool newerThan(const Cursor& cursor) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ring> rings_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace ravurevare::tool::serve
