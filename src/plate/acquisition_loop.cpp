#include "plate/acquisition_loop.h"

#include <algorithm>

#include "plate/plate_report_reader.h"

namespace ravurevare {

using Report = AcquisitionParticipant::Report;

namespace {
// Ends the loop's "running" state however the loop is left (an event handler may throw).
struct RunningFlag {
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    bool& flag_;
};
}  // namespace

AcquisitionLoop::Entry* AcquisitionLoop::find(const AcquisitionParticipant* participant) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [participant](const Entry& e) { return e.participant == participant; });
    return it == entries_.end() ? nullptr : &*it;
}

void AcquisitionLoop::serve(AcquisitionParticipant& participant) {
    if (Entry* entry = find(&participant)) {
        entry->lastReportMs = sys_.timeGetTime();
    } else {
        if (entries_.size() == kMaxParticipants) return;
        if (entries_.capacity() < kMaxParticipants) entries_.reserve(kMaxParticipants);
        entries_.push_back({&participant, sys_.timeGetTime()});
    }
    if (running_) return;
    RunningFlag flag(running_);
    run();
}

void AcquisitionLoop::withdraw(AcquisitionParticipant& participant) {
    std::erase_if(entries_, [&](const Entry& e) { return e.participant == &participant; });
}

void AcquisitionLoop::handle(AcquisitionParticipant& participant, const Report& report) {
    if (Entry* entry = find(&participant)) entry->lastReportMs = sys_.timeGetTime();
    participant.onReport(report);
}

void AcquisitionLoop::run() {
    for (;;) {
        std::erase_if(entries_, [](const Entry& e) { return !e.participant->waitingForFrames(); });
        if (entries_.empty()) return;
        drainKeptFrames();
        const std::uint32_t timeoutMs = startReadsAndTimeout();
        if (waitCount_ > 0)
            sys_.WaitForMultipleObjects(static_cast<std::uint32_t>(waitCount_), waitEvents_.data(), timeoutMs);
        else
            sys_.Sleep(timeoutMs);
        collectReports();
        checkSilence();
        loop_.doEvents();
    }
}

// Handlers run inside these passes can add or withdraw participants, so each pass walks the
// participants by position and looks each one up again before using it.
void AcquisitionLoop::drainKeptFrames() {
    Report frame;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        while (find(p) && p->waitingForFrames() && p->reader().takeKept(frame)) handle(*p, frame);
    }
}

std::uint32_t AcquisitionLoop::startReadsAndTimeout() {
    Report report;
    waitCount_ = 0;
    std::uint32_t timeoutMs = UINT32_MAX;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        if (!p->waitingForFrames()) continue;
        PlateReportReader& reader = p->reader();
        if (!reader.pending()) {
            p->beforeRead();
            if (!find(p)) continue;
            if (reader.start(report)) {
                handle(*p, report);
                timeoutMs = 0;  // look again at once: more may be waiting
                continue;
            }
        }
        // A read that could not start (device gone) leaves the plate silent until its limit.
        if (reader.pending()) waitEvents_[waitCount_++] = reader.event();
        const Entry* entry = find(p);
        if (!entry) continue;
        const std::uint32_t silent = sys_.timeGetTime() - entry->lastReportMs;
        const std::uint32_t limit = p->silenceLimitMs();
        timeoutMs = std::min(timeoutMs, silent >= limit ? 0 : limit - silent);
    }
    return timeoutMs == UINT32_MAX ? 0 : timeoutMs;
}

void AcquisitionLoop::collectReports() {
    Report report;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        if (p->reader().collect(report)) handle(*p, report);
    }
}

void AcquisitionLoop::checkSilence() {
    Report report;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        if (!p->waitingForFrames()) continue;
        const std::uint32_t silent = sys_.timeGetTime() - entries_[i].lastReportMs;
        if (silent < p->silenceLimitMs()) continue;
        if (p->reader().cancel(report)) {
            handle(*p, report);
            continue;
        }
        entries_[i].lastReportMs = sys_.timeGetTime();  // the next silence is counted from now
        p->onSilence();
    }
}

}  // namespace ravurevare
