#pragma once
// Polled mode at the plate's USB endpoint: while it is on, the answers the plate produces
// (command replies and the frames of single requests) are held, and each poll request lets one
// go. A poll that finds nothing held lets the next answer through as soon as it is produced, so
// a poll sent right after a command still brings its reply. The frames of a running acquisition
// stream whatever the mode: the host reads them without polling. Switching polled mode off lets
// everything held go at once.

#include <cstdint>
#include <deque>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {

struct SentReport {
    Report report;
    Micros sentAt;
};

class ReportGate {
public:
    enum class Kind { answer, streamed };
    // A report the plate produced at `producedAt`; reports are offered in time order.
    void offer(const Report& report, Micros producedAt, Kind kind);

    void setPolled(bool polled, Micros now);
    void pollRequest(Micros now);
    bool polled() const { return polled_; }

    // True when a report produced now would go out at once.
    bool passesNext() const { return !polled_ || pendingPolls_ > 0; }

    // Reports that have gone out, in the order the host receives them.
    bool hasSent() const { return !sent_.empty(); }
    const SentReport& firstSent() const { return sent_.front(); }
    void removeFirstSent() { sent_.pop_front(); }

private:
    bool polled_ = false;
    int pendingPolls_ = 0;  // polls that found nothing held
    std::deque<Report> held_;
    std::deque<SentReport> sent_;
};

}  // namespace ravurevare::sim
