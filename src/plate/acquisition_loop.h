#pragma once
// One acquisition loop per host thread. While any plate waits for data frames (a continuous
// acquisition or a single requested frame), the loop waits for the next report of any of them,
// hands each report to its plate and lets the host's messages run between reports. A plate whose
// polling tick starts while the loop runs (inside its message pumping) joins it instead of
// starting a loop of its own, so no plate's reports wait for another plate's run to end.

#include <array>
#include <cstdint>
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
    // Milliseconds without a report after which onSilence is called.
    virtual std::uint32_t silenceLimitMs() const = 0;
    // Called before each read the loop starts for the participant.
    virtual void beforeRead() = 0;
    virtual void onReport(const Report& report) = 0;
    virtual void onSilence() = 0;
};

class AcquisitionLoop {
public:
    AcquisitionLoop(platform::SystemCalls& sys, services::MessageLoop& loop) : sys_(sys), loop_(loop) {}
    AcquisitionLoop(const AcquisitionLoop&) = delete;
    AcquisitionLoop& operator=(const AcquisitionLoop&) = delete;

    // Adds the participant. When no loop runs on this thread, runs one until every participant
    // has finished; otherwise returns at once and the running loop serves it.
    void serve(AcquisitionParticipant& participant);
    // Takes a participant out (it is being destroyed or closed).
    void withdraw(AcquisitionParticipant& participant);

private:
    struct Entry {
        AcquisitionParticipant* participant;
        std::uint32_t lastReportMs;  // or when it joined: its silence is measured from here
    };
    // At most as many plates as one wait can watch.
    static constexpr std::size_t kMaxParticipants = 64;

    void run();
    Entry* find(const AcquisitionParticipant* participant);
    void handle(AcquisitionParticipant& participant, const AcquisitionParticipant::Report& report);
    void drainKeptFrames();
    std::uint32_t startReadsAndTimeout();
    void collectReports();
    void checkSilence();

    platform::SystemCalls& sys_;
    services::MessageLoop& loop_;
    std::vector<Entry> entries_;
    // Events of the pending reads of one pass, and whose they are: fixed, so a pass allocates nothing.
    std::array<platform::Handle, kMaxParticipants> waitEvents_{};
    std::size_t waitCount_ = 0;
    bool running_ = false;
};

}  // namespace ravurevare
