/*
 * Turns converter records into conversion periods and decides when the next frame is due. A run
 * advances by index and caches that frame's time, single requests wait sorted in a multiset, and
 * sleep hides both until waking drops what fell in between. Callers ask nextFrameTime, then
 * takeFrame removes that frame.
 */
#include "sim/frame_clock.h"

#include <algorithm>

#include "sim/le_bytes.h"

namespace ravurevare::sim {

ConversionPeriod conversionPeriod(std::span<const std::uint8_t, 4> converterRecord) {
    std::int64_t turbo = converterRecord[1];
    if (turbo < 1 || turbo > 16) turbo = 1;
    std::int64_t decimation =
        static_cast<std::int16_t>(le::get<std::uint16_t>(&converterRecord[2]));
    // Decimation is read as signed 16-bit, so 0xFFFF is -1 and falls back to 8000.
    if (decimation < 20 || decimation > 8000) decimation = 8000;
    // 512 * (decimation + 1) / (turbo * 10^7) s = 256 * (decimation + 1) / (5 * turbo) us.
    return {256 * (decimation + 1), 5 * turbo};
}

void FrameClock::start(std::int64_t firstFrame, ConversionPeriod period) {
    run_ = Run{firstFrame, period};
    framesInRun_ = 0;
}

void FrameClock::stop() { run_.reset(); }

void FrameClock::requestSingle(std::int64_t at) {
    if (!run_) framesInRun_ = 0;
    singles_.insert(at);
}

void FrameClock::setAsleep(bool asleep, std::int64_t now) {
    if (asleep_ && !asleep) skipThrough(now);
    asleep_ = asleep;
}

// Drops the conversions due at or before `now`.
void FrameClock::skipThrough(std::int64_t now) {
    singles_.erase(singles_.begin(), singles_.upper_bound(now));
    if (run_ && now >= run_->first) {
        // The first k with first + floor(k * num / den) > now is
        // ceil((now - first + 1) * den / num).
        const std::int64_t elapsed = now - run_->first + 1;
        const ConversionPeriod& p = run_->period;
        // With period 5376/5 us, first 0 and now 1075: k = (1076 * 5 + 5375) / 5376 = 2, because
        // frame 1 falls at 1075 itself.
        const std::int64_t k = (elapsed * p.denominator + p.numerator - 1) / p.numerator;
        // Only forward, so a run already past now keeps its index.
        if (k > run_->next) run_->moveTo(k);
    }
}

std::int64_t FrameClock::nextFrameTime() const {
    const std::int64_t streamed = nextStreamedTime();
    if (asleep_ || singles_.empty()) return streamed;
    return std::min(streamed, *singles_.begin());
}

std::int64_t FrameClock::nextStreamedTime() const {
    return asleep_ || !run_ ? kNever : run_->nextTime;
}

FrameSlot FrameClock::takeFrame() {
    const std::int64_t time = nextFrameTime();
    const bool streamed = run_ && run_->nextTime == time;
    if (streamed) {
        run_->moveTo(run_->next + 1);
    } else {
        singles_.erase(singles_.begin());
    }
    return {time, framesInRun_++, streamed};
}

}  // namespace ravurevare::sim
