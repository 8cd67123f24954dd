#pragma once
// One acquisition loop per host thread. While any plate waits for data frames (a continuous
// acquisition or a single requested frame), the loop waits for the next report of any of them,
// hands each report to its plate and lets the host's messages run between reports.
//
// A plate's polling tick that fires in a loop's own message pumping joins that loop: the loop
// serves it from its next pass, and the plate's tick comes again and asks anew, so a plate whose
// loop has returned (its owner finished, a host wait ended) is served again from its next tick.
// Loops do not pile up however many runs start meanwhile: a run that never ends nests nothing.
// A tick that fires in host code that blocks (a modal wait in an event handler; or in a host
// timer run by the pumping, seen when the plate's next tick comes before any pass served it)
// runs a nested loop that serves that plate until it has its frames, and every other waiting
// plate meanwhile, except those whose frame is being processed further up the stack: their
// handlers have not returned yet. So a host that waits for a plate inside a handler gets what it
// waits for, and no plate's reports wait for another plate's run to end.
//
// Silence is the time a plate had a read pending in the loop's wait without a report coming:
// the time the host spends in its handlers does not count, and the frames that queued up
// meanwhile are processed in order once the handler returns.
//
// A host that runs the message loop itself only while it waits for samples (the C interface's
// blocking read) puts a HostWait in force: the loops that the polling ticks start then return
// once the wait is over, and the plates they served carry on with their next tick, at the
// host's next wait. Between waits the frames queue up in the system's input queue.
//
// Each pass takes every report a plate has ready (up to an input queue's depth), so a plate
// catches up after a stall in one pass. The loop measures, per plate, the time from a report's
// arrival on the host to its processing and the reports taken per pass (PlateReportReader's
// latency()).
//
// A pass reads the millisecond clock as its wait begins and as it ends (the time waited; the
// second reading also serves the frames' report intervals and a host wait's deadline), and the
// microsecond clock at its first report (the latency). The readings serve the rest of the pass
// until something may have held the thread: host code in a handler, a request written before a
// read, a cancel; the next use after that reads the clock again, so every frame sees the time
// as it was when it was taken.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/system_calls.h"
#include "services/message_loop.h"

namespace ravurevare {

class PlateReportReader;

// What the loop asks of a plate that waits for data frames.
class AcquisitionParticipant {
public:
    using Report = std::array<std::uint8_t, 17>;
    virtual ~AcquisitionParticipant() = default;
    virtual PlateReportReader& reader() = 0;
    // False once the participant has no more frames to wait for.
    virtual bool waitingForFrames() const = 0;
    // Milliseconds of silence after which onSilence is called.
    virtual std::uint32_t silenceLimitMs() const = 0;
    // Called before each read the loop starts for the participant; true when it wrote something
    // (the thread may have been held).
    virtual bool beforeRead() = 0;
    // A participant may be destroyed inside any of these calls. `nowMs` is the millisecond clock
    // as the report is handed over; true when host code ran (the thread may have been held).
    virtual bool onReport(const Report& report, std::uint32_t nowMs) = 0;
    virtual void onSilence() = 0;
};

class AcquisitionLoop {
    class PassClock;

public:
    AcquisitionLoop(platform::SystemCalls& sys, services::MessageLoop& loop) : sys_(sys), loop_(loop) {}
    AcquisitionLoop(const AcquisitionLoop&) = delete;
    AcquisitionLoop& operator=(const AcquisitionLoop&) = delete;

    // Adds the participant and serves it until it has finished, together with every other
    // participant it may serve. While a hold is in force it returns false at once, and when a
    // host wait ends the loop it returns false too: the participant must ask again later. Called
    // from a loop's message pumping it adds the participant to that loop and returns false.
    bool serve(AcquisitionParticipant& participant);
    // Takes a participant out (it is being destroyed or closed).
    void withdraw(AcquisitionParticipant& participant);

    // While a hold is in force no loop starts: the host is blocked in a call that must return
    // promptly (closing plates), and a loop started from its message pumping would run for a
    // whole acquisition. A participant that asks to be served meanwhile asks again later.
    class Hold {
    public:
        explicit Hold(AcquisitionLoop& loop) : loop_(loop) { ++loop_.holds_; }
        ~Hold() { --loop_.holds_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AcquisitionLoop& loop_;
    };
    bool held() const { return holds_ > 0; }

    // Loops running on this thread, one inside another.
    int depth() const { return depth_; }

    // While in force, every loop returns after the pass in which `done` came to hold or the
    // deadline passed, and no pass waits beyond the deadline. Without a timeout the wait ends
    // only with `done`.
    class HostWait {
    public:
        HostWait(AcquisitionLoop& loop, std::function<bool()> done, std::optional<std::uint32_t> timeoutMs);
        ~HostWait();
        HostWait(const HostWait&) = delete;
        HostWait& operator=(const HostWait&) = delete;
        bool over() const;

    private:
        friend class AcquisitionLoop;
        bool over(PassClock& clock) const;
        // Milliseconds to the deadline (0 once passed); no limit without one.
        std::uint32_t remainingMs(PassClock& clock) const;

        AcquisitionLoop& loop_;
        HostWait* outer_;
        std::function<bool()> done_;
        std::optional<std::uint32_t> deadlineMs_;  // timeGetTime
    };

private:
    // The clocks as one pass has read them (see above). Reading is lazy: a pass that needs no
    // time reads none.
    class PassClock {
    public:
        explicit PassClock(platform::SystemCalls& sys) : sys_(sys) {}
        std::uint32_t millis() {
            if (!millis_) millis_ = sys_.timeGetTime();
            return *millis_;
        }
        std::int64_t micros() {
            if (!micros_) micros_ = sys_.monotonicMicros();
            return *micros_;
        }
        // Time may have passed since the last readings: the next use reads afresh.
        void moved() {
            millis_.reset();
            micros_.reset();
        }

    private:
        platform::SystemCalls& sys_;
        std::optional<std::uint32_t> millis_;
        std::optional<std::int64_t> micros_;
    };

    struct Entry {
        AcquisitionParticipant* participant;
        std::uint32_t silentMs;  // since its last report, counted only while the loop waits
        int framesInProgress;    // reports of it being handled further up the stack
        bool waitedOn;           // part of the current pass's wait
        bool passedSinceTick;    // a pass served it since its last tick came while a loop pumped
        std::uint32_t taken;     // reports handled in the current pass
    };
    // At most as many plates as one wait can watch.
    static constexpr std::size_t kMaxParticipants = 64;
    // A plate whose read cannot start (its device is gone) is looked at again after this long,
    // and the host's messages (the removal notification among them) run meanwhile.
    static constexpr std::uint32_t kRetryReadMs = 10;
    // Reports taken from one plate in one pass at most: the deepest input queue, so a plate
    // that sends faster than it is processed cannot hold the loop.
    static constexpr std::uint32_t kMostPerPass = 512;

    // False when the loop is full.
    bool add(AcquisitionParticipant& participant);
    // Runs passes until `owner` has finished (true), or a host wait is over (false).
    bool run(const AcquisitionParticipant* owner);
    bool runPasses(const AcquisitionParticipant* owner);
    bool hostWaitOver(PassClock& clock) const { return hostWait_ && hostWait_->over(clock); }
    bool finished(const AcquisitionParticipant* owner);
    Entry* find(const AcquisitionParticipant* participant);
    // As find, looking first at `position`, where the participant was when the pass began.
    Entry* find(const AcquisitionParticipant* participant, std::size_t position);
    bool mayServe(const Entry& entry, const AcquisitionParticipant* owner) const;
    void handle(AcquisitionParticipant& participant, std::size_t position,
                const AcquisitionParticipant::Report& report, PassClock& clock);
    // Starts reads and handles the reports they bring at once, until a read stays pending or
    // cannot start; false when the participant no longer waits (or may not be served).
    bool takeReady(AcquisitionParticipant& participant, std::size_t position, const AcquisitionParticipant* owner,
                   PassClock& clock);
    void notePasses();
    void drainKeptFrames(const AcquisitionParticipant* owner, PassClock& clock);
    std::uint32_t startReadsAndTimeout(const AcquisitionParticipant* owner, PassClock& clock);
    void wait(std::uint32_t timeoutMs, PassClock& clock);
    void collectReports(const AcquisitionParticipant* owner, PassClock& clock);
    void checkSilence(PassClock& clock);

    platform::SystemCalls& sys_;
    services::MessageLoop& loop_;
    std::vector<Entry> entries_;
    // Events of the pending reads of one pass: fixed, so a pass allocates nothing.
    std::array<platform::Handle, kMaxParticipants> waitEvents_{};
    std::size_t waitCount_ = 0;
    int holds_ = 0;
    int depth_ = 0;
    // A loop is letting the host's messages run, and no handler of a participant runs inside.
    bool pumping_ = false;
    HostWait* hostWait_ = nullptr;
};

}  // namespace ravurevare
