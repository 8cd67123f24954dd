/*
 * Moves each offered report straight to the sent queue, through a poll that came earlier, or into
 * the held queue, and stamps released reports with the time they leave.
 */
#include "sim/report_gate.h"

namespace ravurevare::sim {

void ReportGate::offer(const Report& report, Micros producedAt, Kind kind) {
    if (!polled_ || kind == Kind::streamed) {
        sent_.push_back({report, producedAt});
    } else if (pendingPolls_ > 0) {
        --pendingPolls_;
        sent_.push_back({report, producedAt});
    } else {
        held_.push_back(report);
    }
}

void ReportGate::setPolled(bool polled, Micros now) {
    if (!polled) {
        // Held reports go out in their order, stamped now rather than when produced.
        for (const Report& report : held_) sent_.push_back({report, now});
        held_.clear();
    }
    polled_ = polled;
    // Unmet polls are dropped on every switch, so a poll sent before a mode change never frees a
    // later answer.
    pendingPolls_ = 0;
}

void ReportGate::pollRequest(Micros now) {
    if (!polled_) return;
    if (held_.empty()) {
        ++pendingPolls_;
        return;
    }
    sent_.push_back({held_.front(), now});
    held_.pop_front();
}

}  // namespace ravurevare::sim
