/*
 * Keeps, per plate, a fixed ring of the latest forces with a running total. Append writes it in
 * batches, and streams read it, each holding a cursor of absolute sample indices. One mutex guards
 * the rings and the closed flag, and a condition variable wakes readers on every append and on
 * close.
 */
#include "latest_data.h"

#include <algorithm>

namespace ravurevare::tool::serve {

LatestData::LatestData(std::size_t plates, std::size_t capacity) : rings_(plates), capacity_(capacity) {
    // Every ring is allocated whole once, so appends never allocate.
    for (auto& ring : rings_) ring.samples.resize(capacity_);
}

void LatestData::append(const std::vector<std::vector<Forces>>& samples, const std::vector<PlateCounters>& counters) {
    {
        const std::lock_guard lock(mutex_);
        // Plates beyond either vector's size are left alone, and the counters replace the last
        // ones instead of adding to them.
        for (std::size_t p = 0; p < rings_.size() && p < samples.size(); ++p) {
            Ring& ring = rings_[p];
            // The slot is the total modulo capacity. With capacity 4 and total 6, the slots hold
            // samples 4, 5, 2 and 3.
            for (const Forces& f : samples[p]) ring.samples[ring.total++ % capacity_] = f;
            if (p < counters.size()) ring.counters = counters[p];
        }
    }
    // Notified after the lock is released, so woken readers do not block on it at once.
    changed_.notify_all();
}

void LatestData::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool LatestData::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

LatestData::Cursor LatestData::startCursor() const {
    const std::lock_guard lock(mutex_);
    Cursor cursor;
    // A new page starts with what the ring holds: its plots fill at once.
    for (const Ring& ring : rings_) cursor.push_back(ring.total > capacity_ ? ring.total - capacity_ : 0);
    return cursor;
}

bool LatestData::newerThan(const Cursor& cursor) const {
    // Called with the mutex held, from read's wait and after it.
    for (std::size_t p = 0; p < rings_.size(); ++p)
        if (rings_[p].total > cursor[p]) return true;
    return false;
}

std::vector<PlateNews> LatestData::read(Cursor& cursor, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A cursor shorter than the plate count gets index 0 for each plate it lacks.
    cursor.resize(rings_.size(), 0);
    changed_.wait_for(lock, timeout, [&] { return closed_ || newerThan(cursor); });
    // After a close or a timeout with nothing new, the result is empty; closed() tells the two
    // apart.
    if (!newerThan(cursor)) return {};
    std::vector<PlateNews> news(rings_.size());
    for (std::size_t p = 0; p < rings_.size(); ++p) {
        const Ring& ring = rings_[p];
        const std::uint64_t oldest = ring.total > capacity_ ? ring.total - capacity_ : 0;
        PlateNews& n = news[p];
        // Example: capacity 4, total 10 and cursor 3 give first 6, skipped 3, forces 6 to 9, and a
        // cursor of 10. A plate with nothing new still gets an entry with empty forces and its
        // counters.
        n.first = std::max(cursor[p], oldest);
        n.skipped = n.first - cursor[p];
        n.counters = ring.counters;
        n.forces.reserve(static_cast<std::size_t>(ring.total - n.first));
        for (std::uint64_t i = n.first; i < ring.total; ++i) n.forces.push_back(ring.samples[i % capacity_]);
        cursor[p] = ring.total;
    }
    return news;
}

}  // namespace ravurevare::tool::serve
