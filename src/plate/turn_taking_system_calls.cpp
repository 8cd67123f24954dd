#include "plate/turn_taking_system_calls.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace ravurevare {

using platform::Handle;
using platform::win::kWaitObject0;
using platform::win::kWaitTimeout;

namespace {
// A wait without a time limit (the system's INFINITE).
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// The system waits on at most this many objects at once.
constexpr std::size_t kMaxWaitObjects = 64;

// Which job of which decorator the calling thread runs, if any.
struct ThreadsJob {
    const TurnTakingSystemCalls* owner = nullptr;
    std::size_t index = 0;
};
thread_local ThreadsJob threadsJob;

std::uint32_t millisUntil(std::int64_t deadline, std::int64_t now) {
    if (deadline <= now) return 0;
    // Rounded up: a wait that ends early would only be served again.
    const std::int64_t millis = (deadline - now + 999) / 1000;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(millis, kInfinite - 1));
}
}  // namespace

TurnTakingSystemCalls::Job* TurnTakingSystemCalls::currentJob() {
    if (threadsJob.owner != this) return nullptr;
    return &jobs_[threadsJob.index];
}

void TurnTakingSystemCalls::runTogether(std::size_t count, const std::function<void(std::size_t)>& job) {
    jobs_.assign(count, Job{});
    jobWakes_ = std::vector<std::condition_variable>(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this, i, &job] { runJob(i, job); });
    } catch (const std::system_error&) {
        // No thread for the rest: they run after the others, one after the other, on this one.
        jobs_.resize(threads.size());
    }
    for (;;) {
        for (std::size_t i = 0; i < jobs_.size(); ++i)
            if (jobs_[i].state == Job::State::ready) giveTurn(i);
        if (std::all_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.state == Job::State::done; })) break;
        serveWaits();
    }
    for (std::thread& thread : threads) thread.join();
    std::exception_ptr error;
    for (const Job& j : jobs_)
        if (j.error && !error) error = j.error;
    const std::size_t together = jobs_.size();
    jobs_.clear();
    jobWakes_.clear();
    if (error) std::rethrow_exception(error);
    for (std::size_t i = together; i < count; ++i) job(i);
}

void TurnTakingSystemCalls::runJob(std::size_t index, const std::function<void(std::size_t)>& job) {
    threadsJob = {this, index};
    {
        std::unique_lock lock(mutex_);
        jobWakes_[index].wait(lock, [&] { return turn_ == index; });
    }
    try {
        job(index);
    } catch (...) {
        jobs_[index].error = std::current_exception();
    }
    threadsJob = {};
    std::lock_guard lock(mutex_);
    jobs_[index].state = Job::State::done;
    turn_.reset();
    turnEnded_.notify_one();
}

void TurnTakingSystemCalls::giveTurn(std::size_t index) {
    std::unique_lock lock(mutex_);
    jobs_[index].state = Job::State::running;
    turn_ = index;
    jobWakes_[index].notify_one();
    turnEnded_.wait(lock, [&] { return !turn_.has_value(); });
}

std::uint32_t TurnTakingSystemCalls::awaitTurn(Job& job, std::uint32_t count, const Handle* objects,
                                               std::uint32_t milliseconds) {
    job.objects.assign(objects, objects + count);
    job.deadline.reset();
    if (milliseconds != kInfinite) job.deadline = inner().monotonicMicros() + std::int64_t{milliseconds} * 1000;
    const std::size_t index = threadsJob.index;
    std::unique_lock lock(mutex_);
    job.state = Job::State::waiting;
    turn_.reset();
    turnEnded_.notify_one();
    jobWakes_[index].wait(lock, [&] { return turn_ == index; });
    return job.result;
}

std::uint32_t TurnTakingSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                            std::uint32_t milliseconds) {
    Job* job = currentJob();
    if (!job) return inner().WaitForMultipleObjects(count, objects, milliseconds);
    // What is signalled already ends the wait at once, as it would alone.
    const std::uint32_t now = inner().WaitForMultipleObjects(count, objects, 0);
    if (now != kWaitTimeout || milliseconds == 0) return now;
    return awaitTurn(*job, count, objects, milliseconds);
}

std::uint32_t TurnTakingSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    Job* job = currentJob();
    if (!job) return inner().WaitForSingleObject(object, milliseconds);
    const std::uint32_t now = inner().WaitForSingleObject(object, 0);
    if (now != kWaitTimeout || milliseconds == 0) return now;
    return awaitTurn(*job, 1, &object, milliseconds);
}

void TurnTakingSystemCalls::Sleep(std::uint32_t milliseconds) {
    Job* job = currentJob();
    if (!job || milliseconds == 0 || milliseconds == kInfinite) return inner().Sleep(milliseconds);
    awaitTurn(*job, 0, nullptr, milliseconds);
    // The time has passed in other jobs' turns; what a sleep does besides waiting still happens.
    inner().Sleep(0);
}

bool TurnTakingSystemCalls::anyReady() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.state == Job::State::ready; });
}

void TurnTakingSystemCalls::serveWaits() {
    // Only this thread runs now: every job waits for its turn.
    const std::int64_t now = inner().monotonicMicros();
    std::optional<std::int64_t> earliest;
    std::vector<Handle> objects;
    std::vector<std::pair<std::size_t, std::uint32_t>> owners;  // job and index in its wait, per object
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        Job& job = jobs_[i];
        if (job.state != Job::State::waiting) continue;
        if (!job.objects.empty()) {
            const auto count = static_cast<std::uint32_t>(job.objects.size());
            const std::uint32_t result = inner().WaitForMultipleObjects(count, job.objects.data(), 0);
            if (result != kWaitTimeout) {
                job.result = result;
                job.state = Job::State::ready;
                continue;
            }
        }
        if (job.deadline && *job.deadline <= now) {
            job.result = kWaitTimeout;
            job.state = Job::State::ready;
            continue;
        }
        if (job.deadline) earliest = std::min(earliest.value_or(*job.deadline), *job.deadline);
        for (std::uint32_t k = 0; k < job.objects.size(); ++k) {
            objects.push_back(job.objects[k]);
            owners.emplace_back(i, k);
        }
    }
    if (anyReady()) return;
    // Nobody may go on yet: one wait for the first of the events, or the earliest deadline.
    std::uint32_t milliseconds = earliest ? millisUntil(*earliest, now) : kInfinite;
    if (objects.empty()) return inner().Sleep(milliseconds);
    if (objects.size() > kMaxWaitObjects) {
        // The rest are looked at again after a short wait.
        objects.resize(kMaxWaitObjects);
        milliseconds = std::min<std::uint32_t>(milliseconds, 1);
    }
    const std::uint32_t result =
        inner().WaitForMultipleObjects(static_cast<std::uint32_t>(objects.size()), objects.data(), milliseconds);
    // An event that resets itself when a wait ends is not seen again: its job learns of it here.
    if (result >= kWaitObject0 && result < kWaitObject0 + objects.size()) {
        const auto [index, k] = owners[result - kWaitObject0];
        jobs_[index].result = kWaitObject0 + k;
        jobs_[index].state = Job::State::ready;
    }
}

}  // namespace ravurevare
