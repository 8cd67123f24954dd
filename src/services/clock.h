#pragma once
// Time for everything that waits: the virtual clock of the tests (waiting only moves it on, so a
// 3 s timeout costs no wall time and every run is repeatable) and the real monotonic clock.

#include <chrono>
#include <cstdint>

namespace ravurevare::services {

using Micros = std::int64_t;  // microseconds since the clock started

class Clock {
public:
    virtual ~Clock() = default;
    virtual Micros now() const = 0;
    // Returns at `deadline` (at once when it has passed).
    virtual void sleepUntil(Micros deadline) = 0;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Micros start = 0) : now_(start) {}
    Micros now() const override { return now_; }
    void sleepUntil(Micros deadline) override {
        if (deadline > now_) now_ = deadline;
    }

private:
    Micros now_;
};

class RealClock final : public Clock {
public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    Micros now() const override;
    void sleepUntil(Micros deadline) override;

private:
    std::chrono::steady_clock::time_point start_;
};

inline constexpr Micros millis(std::int64_t ms) { return ms * 1000; }

}  // namespace ravurevare::services
