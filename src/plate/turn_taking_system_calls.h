#pragma once
// A decorator of the seam under which several exchanges with plates run together, each on a
// thread of its own, one thread at a time: a thread runs until it waits (for events, or in a
// Sleep), and then the next one runs; when every thread waits, their waits are served together
// by one wait of the calling thread. The plates' waits overlap, while every plate's own exchange
// runs as it would alone, in the same order and with the same bytes, and nothing below the seam,
// nor anything else those threads touch, is ever used by two threads at once.
//
// Outside runTogether(), and for every thread that is not one of its jobs, each call passes
// straight through.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/forwarding_system_calls.h"

namespace ravurevare {

class TurnTakingSystemCalls final : public platform::ForwardingSystemCalls {
public:
    using ForwardingSystemCalls::ForwardingSystemCalls;

    // Runs job(0) ... job(count - 1) together as above and returns when all have ended; jobs
    // that were ready at the same time run in index order. The first job's exception (by index)
    // is rethrown once all have ended. Called on the thread that otherwise uses the seam.
    void runTogether(std::size_t count, const std::function<void(std::size_t)>& job);

    std::uint32_t WaitForSingleObject(platform::Handle object, std::uint32_t milliseconds) override;
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const platform::Handle* objects,
                                         std::uint32_t milliseconds) override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    struct Job {
        enum class State { ready, running, waiting, done } state = State::ready;
        std::vector<platform::Handle> objects;  // what its wait waits for; none in a Sleep
        std::optional<std::int64_t> deadline;   // on monotonicMicros(); none: no time limit
        std::uint32_t result = 0;               // its wait's result, once it may go on
        std::exception_ptr error;
    };

    // The job of the calling thread, when it is one of ours.
    Job* currentJob();
    // A job's wait: gives the turn away and returns the wait's result when the job may go on.
    std::uint32_t awaitTurn(Job& job, std::uint32_t count, const platform::Handle* objects, std::uint32_t milliseconds);
    void runJob(std::size_t index, const std::function<void(std::size_t)>& job);
    // Lets the job run until it waits or ends.
    void giveTurn(std::size_t index);
    // Every job waits: makes ready those whose wait is over, after one wait for all when none is.
    void serveWaits();
    bool anyReady() const;

    std::mutex mutex_;
    // Each job's thread is woken for its own turn only, the calling thread when a turn ends.
    std::vector<std::condition_variable> jobWakes_;
    std::condition_variable turnEnded_;
    std::vector<Job> jobs_;
    std::optional<std::size_t> turn_;  // the job whose turn it is; none: the calling thread's
};

}  // namespace ravurevare
