#pragma once
// When the converter finishes a conversion that the plate sends as a data frame: the frames of
// a running acquisition, single conversions on request, and none while the converter sleeps.

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "sim/sim_time.h"

namespace ravurevare::sim {

// The time between two conversions, numerator / denominator microseconds, kept as a fraction so
// that frame k of a run falls at exactly first + k * period, rounded down to the microsecond.
struct ConversionPeriod {
    std::int64_t numerator;
    std::int64_t denominator;

    std::int64_t times(std::int64_t k) const { return k * numerator / denominator; }
};

// The period a converter record sets: 512 * (decimation + 1) / (turbo * 10 MHz). The converter
// runs with turbo 1 when the stored turbo mode is outside 1 to 16, and with decimation 8000
// when the stored decimation is outside 20 to 8000.
ConversionPeriod conversionPeriod(std::span<const std::uint8_t, 4> converterRecord);

struct FrameSlot {
    std::int64_t time;
    // Frames sent since the acquisition started; a single conversion requested while no
    // acquisition runs starts a count of its own.
    std::int64_t indexInRun;
    // A frame of a running acquisition, as opposed to the answer to a single request.
    bool streamed;
};

class FrameClock {
public:
    // Frames from `firstFrame` on, one per period, until stop(); restarts a running acquisition.
    void start(std::int64_t firstFrame, ConversionPeriod period);
    void stop();
    void requestSingle(std::int64_t at);
    // Conversions that fall while the converter sleeps are lost; `now` is the time of the change.
    void setAsleep(bool asleep, std::int64_t now);

    bool acquiring() const { return run_.has_value(); }
    bool asleep() const { return asleep_; }

    // The time of the next frame, or kNever when none will come without another command.
    std::int64_t nextFrameTime() const;
    // The time of the running acquisition's next frame, or kNever when none runs.
    std::int64_t nextStreamedTime() const;
    // Removes the next frame; only when nextFrameTime() is not kNever.
    FrameSlot takeFrame();

private:
    // The next frame's time is kept with its index: asked for several times per report, it is
    // worked out (a division) only when the index moves.
    struct Run {
        Run(std::int64_t firstFrame, ConversionPeriod conversion)
            : first(firstFrame), period(conversion), nextTime(firstFrame) {}
        std::int64_t first;
        ConversionPeriod period;
        std::int64_t next = 0;  // index of the next frame
        std::int64_t nextTime;  // its time

        std::int64_t timeOf(std::int64_t k) const { return first + period.times(k); }
        void moveTo(std::int64_t k) {
            next = k;
            nextTime = timeOf(k);
        }
    };

    void skipThrough(std::int64_t now);

    std::optional<Run> run_;
    std::multiset<std::int64_t> singles_;
    bool asleep_ = false;
    std::int64_t framesInRun_ = 0;
};

}  // namespace ravurevare::sim
