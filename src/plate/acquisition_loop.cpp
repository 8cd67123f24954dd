#include "plate/acquisition_loop.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "plate/plate_report_reader.h"

namespace ravurevare {

using Report = AcquisitionParticipant::Report;

AcquisitionLoop::Entry* AcquisitionLoop::find(const AcquisitionParticipant* participant) {
    // Compares addresses only: a participant withdrawn meanwhile is never touched.
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [participant](const Entry& e) { return e.participant == participant; });
    return it == entries_.end() ? nullptr : &*it;
}

AcquisitionLoop::Entry* AcquisitionLoop::find(const AcquisitionParticipant* participant, std::size_t position) {
    if (position < entries_.size() && entries_[position].participant == participant) return &entries_[position];
    return find(participant);
}

bool AcquisitionLoop::serve(AcquisitionParticipant& participant) {
    if (held()) return false;
    Entry* entry = find(&participant);
    if (pumping_ && (!entry || (entry->framesInProgress == 0 && entry->passedSinceTick))) {
        // The running loop's own message pumping: it serves the participant from its next pass,
        // and the participant's next tick comes back here.
        if (!entry) {
            if (!add(participant)) return true;
        } else {
            entry->passedSinceTick = false;
        }
        return false;
    }
    if (entry) {
        entry->silentMs = 0;
    } else if (!add(participant)) {
        return true;
    }
    return run(&participant);
}

bool AcquisitionLoop::add(AcquisitionParticipant& participant) {
    if (entries_.size() == kMaxParticipants) return false;
    if (entries_.capacity() < kMaxParticipants) entries_.reserve(kMaxParticipants);
    entries_.push_back({&participant, 0, 0, false, false, 0});
    return true;
}

void AcquisitionLoop::withdraw(AcquisitionParticipant& participant) {
    std::erase_if(entries_, [&](const Entry& e) { return e.participant == &participant; });
}

bool AcquisitionLoop::finished(const AcquisitionParticipant* owner) {
    return find(owner) == nullptr || !owner->waitingForFrames();
}

// A nested loop leaves alone the plates whose frame is being processed further up: their
// handlers are still running, and their next frame waits until those have returned.
bool AcquisitionLoop::mayServe(const Entry& entry, const AcquisitionParticipant* owner) const {
    return entry.participant == owner || entry.framesInProgress == 0;
}

void AcquisitionLoop::handle(AcquisitionParticipant& participant, std::size_t position, const Report& report,
                             PassClock& clock) {
    PlateReportReader& reader = participant.reader();
    reader.latency().record(reader.arrivalMicros(), clock.micros());
    if (Entry* entry = find(&participant, position)) {
        entry->silentMs = 0;
        ++entry->framesInProgress;
        ++entry->taken;
    }
    // A handler that held the thread (a message box, a modal wait for another plate) makes the
    // reports taken after it read the clock again: their latency then counts the hold, and a
    // report interval that ran out meanwhile is due at the next frame, as it would be on its own.
    if (participant.onReport(report, clock.millis())) clock.moved();
    // The participant may be gone now; its entry then is too.
    if (Entry* entry = find(&participant, position); entry && entry->framesInProgress > 0)
        --entry->framesInProgress;
}

bool AcquisitionLoop::takeReady(AcquisitionParticipant& p, std::size_t position, const AcquisitionParticipant* owner,
                                PassClock& clock) {
    Report report;
    for (std::uint32_t taken = 0; taken < kMostPerPass; ++taken) {
        const Entry* entry = find(&p, position);
        if (!entry || !mayServe(*entry, owner) || !p.waitingForFrames()) return false;
        if (p.reader().pending()) return true;
        // Frames kept by a reply wait inside the last handler come before anything read now.
        if (p.reader().takeKept(report)) {
            handle(p, position, report, clock);
            continue;
        }
        if (p.beforeRead()) clock.moved();
        if (!find(&p, position) || !p.waitingForFrames()) return false;
        if (!p.reader().start(report)) return true;
        handle(p, position, report, clock);
    }
    return find(&p, position) != nullptr && p.waitingForFrames();
}

bool AcquisitionLoop::run(const AcquisitionParticipant* owner) {
    // Its passes are no message pumping: a tick in a handler it calls nests a loop at once. The
    // state around it comes back however the run ends (host code may throw through it).
    struct Nesting {
        AcquisitionLoop& loop;
        bool pumpingAround;
        ~Nesting() {
            --loop.depth_;
            loop.pumping_ = pumpingAround;
        }
    } nesting{*this, std::exchange(pumping_, false)};
    ++depth_;
    return runPasses(owner);
}

bool AcquisitionLoop::runPasses(const AcquisitionParticipant* owner) {
    for (;;) {
        // A fresh reading per pass: the messages of the last one may have taken any time.
        PassClock clock(sys_);
        std::erase_if(entries_, [](const Entry& e) {
            return e.framesInProgress == 0 && !e.participant->waitingForFrames();
        });
        // An owner that is gone has finished: nothing may touch it after.
        if (finished(owner)) return true;
        if (hostWaitOver(clock)) return false;
        drainKeptFrames(owner, clock);
        std::uint32_t timeoutMs = startReadsAndTimeout(owner, clock);
        if (hostWait_) timeoutMs = std::min(timeoutMs, hostWait_->remainingMs(clock));
        wait(timeoutMs, clock);
        collectReports(owner, clock);
        checkSilence(clock);
        notePasses();
        // Ends before the messages run: a request the owner makes among them (the keep-alive's
        // next sample, say) comes with a tick of its own, and must not keep this loop going.
        if (finished(owner)) return true;
        if (hostWaitOver(clock)) return false;
        pumping_ = true;
        loop_.doEvents();
        pumping_ = false;
    }
}

AcquisitionLoop::HostWait::HostWait(AcquisitionLoop& loop, std::function<bool()> done,
                                    std::optional<std::uint32_t> timeoutMs)
    : loop_(loop), outer_(loop.hostWait_), done_(std::move(done)) {
    if (timeoutMs) deadlineMs_ = loop_.sys_.timeGetTime() + *timeoutMs;
    loop_.hostWait_ = this;
}

AcquisitionLoop::HostWait::~HostWait() { loop_.hostWait_ = outer_; }

bool AcquisitionLoop::HostWait::over() const {
    PassClock clock(loop_.sys_);
    return over(clock);
}

bool AcquisitionLoop::HostWait::over(PassClock& clock) const {
    return done_() || (deadlineMs_ && remainingMs(clock) == 0);
}

std::uint32_t AcquisitionLoop::HostWait::remainingMs(PassClock& clock) const {
    if (!deadlineMs_) return std::numeric_limits<std::uint32_t>::max();
    // The millisecond clock wraps: the difference, read as signed, says which side we are on.
    const auto left = static_cast<std::int32_t>(*deadlineMs_ - clock.millis());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

// Handlers run inside these passes can add or withdraw participants, so each pass walks the
// participants by position and looks each one up again before using it.
void AcquisitionLoop::drainKeptFrames(const AcquisitionParticipant* owner, PassClock& clock) {
    Report frame;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        for (;;) {
            const Entry* entry = find(p, i);
            if (!entry || !mayServe(*entry, owner) || !p->waitingForFrames() || !p->reader().takeKept(frame)) break;
            handle(*p, i, frame, clock);
        }
    }
}

std::uint32_t AcquisitionLoop::startReadsAndTimeout(const AcquisitionParticipant* owner, PassClock& clock) {
    waitCount_ = 0;
    for (Entry& entry : entries_) entry.waitedOn = false;
    std::uint32_t timeoutMs = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        AcquisitionParticipant* p = entries_[i].participant;
        if (!mayServe(entries_[i], owner) || !p->waitingForFrames()) continue;
        entries_[i].passedSinceTick = true;
        if (!takeReady(*p, i, owner, clock)) continue;
        Entry* entry = find(p, i);
        if (!entry) continue;
        PlateReportReader& reader = p->reader();
        entry->waitedOn = true;
        if (reader.pending()) {
            waitEvents_[waitCount_++] = reader.event();
        } else if (entry->taken >= kMostPerPass) {
            timeoutMs = 0;  // more are waiting: look again at once
        } else {
            timeoutMs = std::min(timeoutMs, kRetryReadMs);
        }
        const std::uint32_t limit = p->silenceLimitMs();
        timeoutMs = std::min(timeoutMs, entry->silentMs >= limit ? 0 : limit - entry->silentMs);
    }
    return timeoutMs == std::numeric_limits<std::uint32_t>::max() ? 0 : timeoutMs;
}

void AcquisitionLoop::wait(std::uint32_t timeoutMs, PassClock& clock) {
    const std::uint32_t before = clock.millis();
    if (waitCount_ > 0)
        sys_.WaitForMultipleObjects(static_cast<std::uint32_t>(waitCount_), waitEvents_.data(), timeoutMs);
    else if (timeoutMs > 0)
        sys_.Sleep(timeoutMs);
    clock.moved();
    const std::uint32_t waited = clock.millis() - before;
    for (Entry& entry : entries_)
        if (entry.waitedOn) entry.silentMs = std::max(entry.silentMs, entry.silentMs + waited);
}

void AcquisitionLoop::collectReports(const AcquisitionParticipant* owner, PassClock& clock) {
    Report report;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].waitedOn) continue;
        AcquisitionParticipant* p = entries_[i].participant;
        if (!p->reader().collect(report)) continue;
        handle(*p, i, report, clock);
        // What came meanwhile is taken in this pass too.
        takeReady(*p, i, owner, clock);
    }
}

void AcquisitionLoop::checkSilence(PassClock& clock) {
    Report report;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        AcquisitionParticipant* p = entry.participant;
        if (!entry.waitedOn || !p->waitingForFrames() || entry.silentMs < p->silenceLimitMs()) continue;
        // A cancel may wait for a report that was on its way.
        const bool delivered = p->reader().cancel(report);
        clock.moved();
        if (delivered) {
            handle(*p, i, report, clock);
            continue;
        }
        entry.silentMs = 0;  // the next silence is counted from now
        p->onSilence();
        clock.moved();
    }
}

void AcquisitionLoop::notePasses() {
    for (Entry& entry : entries_) {
        entry.participant->reader().latency().notePass(entry.taken);
        entry.taken = 0;
    }
}

}  // namespace ravurevare
