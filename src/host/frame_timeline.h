#pragma once
// Where each frame of a run lies on the plate's own time axis, and how many frames were lost
// before it.
//
// A plate numbers its frames with 8 bits only, so after a loss the sequence difference says the
// number of frames up to a multiple of 256. The host's arrival time of a report resolves the
// multiple: the frames between two reports are the count that agrees with the sequence
// difference modulo 256 and lies nearest to what the arrival times say. Arrival times are only
// as good as the report is fresh, though: after the host was held (a stopped process, a busy
// machine), the first reports it reads were queued for a while and look later than they are. So
// a gap that looks longer than half a sequence round is not placed at once: the reports behind
// it are held until they arrive fresh (the last 32 at the plate's own pace, as in a steady
// stream, where a queue being read out comes faster), and the freshest arrival decides. The
// reference is the least delay seen so far between a frame's place on the plate's axis and its
// arrival, allowed to creep up by a thousandth of the elapsed time so that a plate clock slower
// than the host's is followed.
//
// Exact while a fresh report's delay differs from the least delay seen by less than 128 frame
// periods. Nothing is allocated while frames follow each other; a held stretch allocates once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "services/clock.h"

namespace ravurevare::host {

struct FramePlace {
    std::int64_t index = 0;       // frames since the run's first, which is 0
    std::int64_t lostBefore = 0;  // frames lost between the previous report and this one
    // The frame's place on the host's clock: where the plate's axis lies by the least delay
    // seen so far (the run's start as the host saw it, plus index / rate, kept from drifting).
    services::Micros hostTime = 0;
};

// The arithmetic of the timeline, apart from what it holds.
class FrameAxis {
public:
    explicit FrameAxis(double rateHz) : periodMicros_(1e6 / rateHz) {}

    double periodMicros() const { return periodMicros_; }
    // Whether a report was placed: the axis then has its first frame.
    bool started() const { return placed_; }
    std::int64_t lastIndex() const { return lastIndex_; }

    // The step from the last placed report, as the arrival of a report `offset` frames after
    // the stepping one says.
    double framesSaid(services::Micros arrival, std::int64_t offset) const {
        return (static_cast<double>(arrival) - delayAt(lastIndex_)) / periodMicros_ -
               static_cast<double>(lastIndex_ + offset);
    }

    // The step that agrees with `step` modulo 256 and lies nearest to `said`.
    static std::int64_t nearestStep(std::int64_t step, double said) {
        const double rounds = std::round((said - static_cast<double>(step)) / 256.0);
        return rounds > 0 ? step + 256 * static_cast<std::int64_t>(rounds) : step;
    }

    // The frame `index` arrived at `arrival`: a delay less than the least seen moves the axis.
    void observe(std::int64_t index, services::Micros arrival) {
        const double delay = static_cast<double>(arrival) - static_cast<double>(index) * periodMicros_;
        if (!observed_ || delay < delayAt(index)) {
            leastDelay_ = delay;
            leastDelayIndex_ = index;
        }
        observed_ = true;
    }

    // Places a report `step` frames after the last one (the first report is frame 0).
    FramePlace place(std::int64_t step, services::Micros arrival) {
        FramePlace placed;
        if (placed_) {
            placed.index = lastIndex_ + step;
            placed.lostBefore = step - 1;
        }
        placed_ = true;
        observe(placed.index, arrival);
        lastIndex_ = placed.index;
        placed.hostTime = static_cast<services::Micros>(
            std::llround(delayAt(placed.index) + static_cast<double>(placed.index) * periodMicros_));
        return placed;
    }

private:
    // The least delay, allowed to creep up by a thousandth of the plate's time since it was
    // seen: frames before that moment keep it as it is.
    double delayAt(std::int64_t index) const {
        const auto since = static_cast<double>(std::max<std::int64_t>(0, index - leastDelayIndex_));
        return leastDelay_ + since * periodMicros_ * kCreep;
    }

    static constexpr double kCreep = 1e-3;
    double periodMicros_;
    bool observed_ = false;  // a delay was seen
    bool placed_ = false;
    std::int64_t lastIndex_ = 0;
    double leastDelay_ = 0;  // arrival minus the frame's place on the axis, micros
    std::int64_t leastDelayIndex_ = 0;
};

// Sequence steps: frames from one 8-bit sequence number to the next, 1 to 256.
inline std::int64_t sequenceStep(int previous, int next) {
    const int step = (next - previous) & 0xFF;
    return step == 0 ? 256 : step;
}

template <class Sample>
class FrameTimeline {
public:
    // `deliver(sample, place)` receives each sample with its place, in order.
    template <class Deliver>
    FrameTimeline(double rateHz, Deliver deliver) : axis_(rateHz), deliver_(std::move(deliver)) {}

    // Takes the next report of the run in the order read.
    void add(Sample sample, int sequence, services::Micros arrival) {
        const bool first = !axis_.started() && held_.empty();
        const std::int64_t step = first ? 1 : sequenceStep(previousSequence_, sequence);
        previousSequence_ = sequence;
        if (!axis_.started()) {
            // The run's first reports wait for one that came at the plate's pace (half a period
            // or more after the one before it: the queue behind it was empty): the first ones
            // may have queued while the run started, and placed at once they would take their
            // late arrivals for the axis (a burst of four would share one time). A loss among
            // them ends the wait; the report after it is judged as any other.
            if (first || step == 1) {
                const bool paced = !first && static_cast<double>(arrival - held_.back().arrival) >=
                                                 axis_.periodMicros() / 2;
                held_.push_back({std::move(sample), step, arrival, first ? 0 : held_.back().offset + 1});
                if (paced || held_.size() >= kMostHeld || arrival - held_.front().arrival >= kLongestHoldMicros)
                    resolve();
                return;
            }
            resolve();
        }
        if (held_.empty()) {
            const double said = axis_.started() ? axis_.framesSaid(arrival, 0) : 0;
            if (said < static_cast<double>(step) - 128) {
                // Far fewer frames passed than the number says (a frame numbered wrongly by the
                // plate, then its successor repeating the number): time decides.
                emit(sample, std::max<std::int64_t>(1, std::llround(said)), arrival);
                return;
            }
            if (!axis_.started() || said < static_cast<double>(step) + 128) {
                emit(sample, step, arrival);
                return;
            }
            if (held_.capacity() == 0) held_.reserve(kMostHeld);
            held_.push_back({std::move(sample), step, arrival, step});
            return;
        }
        held_.push_back({std::move(sample), step, arrival, held_.back().offset + step});
        if (steady() || held_.size() >= kMostHeld || arrival - held_.front().arrival >= kLongestHoldMicros) resolve();
    }

    // Places whatever is held (the end of a run).
    void flush() {
        if (!held_.empty()) resolve();
    }

    std::int64_t framesLost() const { return lost_; }
    std::size_t held() const { return held_.size(); }

private:
    static constexpr std::size_t kMostHeld = 8192;
    // Reports come fresh once the last ones arrive at the plate's own pace: a queue being read
    // out comes faster than that (else it would never empty), however slowly each is handled.
    static constexpr std::size_t kSteadyReports = 32;
    static constexpr services::Micros kLongestHoldMicros = 2'000'000;

    struct Held {
        Sample sample;
        std::int64_t step;
        services::Micros arrival;
        std::int64_t offset;  // frames from the last placed report, counting the first step as given
    };

    void emit(Sample& sample, std::int64_t step, services::Micros arrival) {
        const FramePlace placed = axis_.place(step, arrival);
        lost_ += placed.lostBefore;
        deliver_(sample, placed);
    }

    bool steady() const {
        if (held_.size() <= kSteadyReports) return false;
        const Held& last = held_.back();
        const Held& earlier = held_[held_.size() - 1 - kSteadyReports];
        const double frames = static_cast<double>(last.offset - earlier.offset);
        return static_cast<double>(last.arrival - earlier.arrival) >= 0.75 * frames * axis_.periodMicros();
    }

    // The first held step is the one in doubt; the fresher a later report, the lower (truer)
    // the frames its arrival says, so the least of them decides.
    void resolve() {
        if (!axis_.started()) {
            // The run's start: the least delay among the first reports places them all.
            for (const Held& h : held_) axis_.observe(h.offset, h.arrival);
            for (Held& h : held_) emit(h.sample, h.step, h.arrival);
            held_.clear();
            return;
        }
        const std::int64_t firstStep = held_.front().step;
        double said = axis_.framesSaid(held_.front().arrival, 0);
        for (const Held& h : held_) said = std::min(said, axis_.framesSaid(h.arrival, h.offset - firstStep));
        held_.front().step = FrameAxis::nearestStep(firstStep, said);
        // The fresh reports' delays count before the stale ones are placed on the host's clock.
        const std::int64_t firstIndex = axis_.lastIndex() + held_.front().step;
        for (const Held& h : held_) axis_.observe(firstIndex + h.offset - firstStep, h.arrival);
        for (Held& h : held_) emit(h.sample, h.step, h.arrival);
        held_.clear();
    }

    FrameAxis axis_;
    std::function<void(Sample&, const FramePlace&)> deliver_;
    std::vector<Held> held_;
    int previousSequence_ = 0;
    std::int64_t lost_ = 0;
};

}  // namespace ravurevare::host
