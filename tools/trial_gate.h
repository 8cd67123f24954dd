#pragma once
// A triggered trial: `record --trigger 'force2>20' --pre 0.5 --post 3`. Until a plate's
// component crosses the threshold, each plate's last `pre` seconds of rows wait in a ring; the
// crossing starts the trial with those rows, and it ends `post` seconds after the crossing, or
// earlier when the triggering plate's component crosses back (the subject stepped off). Times are counted in each plate's frames, as a
// recording's duration is, so the trial starts exactly `pre` before the crossing frame.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "recording_format.h"

namespace ravurevare::tool {

struct Trigger {
    std::size_t component = 0;  // 0..2
    bool above = true;          // '>' (else '<')
    double threshold = 0;
};

// "force2>20", "force_0<-5": throws UsageError.
Trigger parseTrigger(const std::string& text);

class TrialGate {
public:
    // `rates` per plate (Hz); `forward` takes the trial's rows, renumbered from 0 per plate.
    TrialGate(const Trigger& trigger, double preS, double postS, const std::vector<double>& rates,
              std::function<void(const SampleRow&)> forward);

    void add(const SampleRow& row);
    bool triggered() const { return triggerTimeS_ >= 0; }
    double triggerTimeS() const { return triggerTimeS_; }
    // Every plate has passed the trial's end.
    bool done() const;
    // The trial's rows per plate, and the frames lost among them.
    const std::vector<PlateSummary>& summaries() const { return summaries_; }

private:
    struct Plate {
        double rate;
        std::int64_t preFrames, postFrames;
        std::deque<SampleRow> ring;
        bool held = false;  // the component's last value met the condition
        std::int64_t firstFrame = -1, lastFrame = -1;  // the trial's, once triggered
        bool ended = false;
    };
    bool meets(const SampleRow& row) const;
    void start(std::size_t plate, const SampleRow& row);
    void pass(std::size_t plate, const SampleRow& row);

    Trigger trigger_;
    std::vector<Plate> plates_;
    std::vector<PlateSummary> summaries_;
    std::function<void(const SampleRow&)> forward_;
    double triggerTimeS_ = -1;
    std::size_t triggerPlate_ = 0;
};

}  // namespace ravurevare::tool
