#pragma once
// The input queue of one open handle: the reports the HID class driver holds for it, each with
// the time it reached the host. A full queue drops its oldest report, as the class driver does.
// Storage is set with the depth; pushing and popping never allocate.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/plate_firmware.h"

namespace ravurevare::platform {

struct QueuedReport {
    sim::Report report;
    sim::Micros arrivedAt;
};

class ReportRing {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Keeps the newest reports that fit.
    void setDepth(std::uint32_t depth) {
        std::vector<QueuedReport> slots(depth);
        while (count_ > depth) dropOldest();
        for (std::size_t i = 0; i < count_; ++i) slots[i] = slots_[(head_ + i) % slots_.size()];
        slots_ = std::move(slots);
        head_ = 0;
    }
    void push(const sim::Report& report, sim::Micros arrivedAt) {
        if (slots_.empty()) return;
        if (count_ == slots_.size()) dropOldest();
        // Field by field, so that the report is stored in the pieces a whole-report copy reads.
        QueuedReport& slot = slots_[wrap(head_ + count_)];
        slot.report = report;
        slot.arrivedAt = arrivedAt;
        ++count_;
    }
    const QueuedReport& front() const { return slots_[head_]; }
    void dropOldest() {
        head_ = wrap(head_ + 1);
        --count_;
    }

private:
    // A position less than twice the depth, brought into the ring without a division: every
    // report passes here.
    std::size_t wrap(std::size_t position) const {
        return position < slots_.size() ? position : position - slots_.size();
    }

    std::vector<QueuedReport> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace ravurevare::platform
