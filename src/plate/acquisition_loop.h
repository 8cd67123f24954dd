#pragma once
// One acquisition loop per host thread. While any plate waits for data frames (a continuous
// acquisition or a single requested frame), the loop waits for the next report of any of them,
// hands each report to its plate and lets the host's messages run between reports. A plate whose
// polling tick starts while the loop runs (inside its message pumping) joins it instead of
// starting a loop of its own, so no plate's reports wait for another plate's run to end.

#include <cstdint>
#include <vector>

#include "platform/system_calls.h"
#include "services/message_loop.h"

namespace ravurevare {

class PlateReportReader;

// What the loop asks of a plate that waits for frames.
class AcquisitionParticipant {
public:
    virtual ~AcquisitionParticipant() = default;
    virtual PlateReportReader& reader() = 0;
    // A report arrived; returns false when the participant has finished.
    virtual bool onReport(const std::uint8_t* report) = 0;
    // No report for the participant's silence limit; returns false when it has finished.
    virtual bool onSilence() = 0;
    // Milliseconds of silence after which onSilence is called.
    virtual std::uint32_t silenceLimitMs() const = 0;
    // Called before each wait: false when the participant has finished meanwhile.
    virtual bool stillWaiting() const = 0;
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
    bool running() const { return running_; }

private:
    struct Entry {
        AcquisitionParticipant* participant;
        std::uint32_t lastReportMs;
    };
    void run();

    platform::SystemCalls& sys_;
    services::MessageLoop& loop_;
    std::vector<Entry> entries_;
    bool running_ = false;
};

}  // namespace ravurevare
