/*
 * Parses a trigger and gates rows into one trial. Until a crossing, each plate keeps recent rows
 * in a ring. start places every plate's frame window around the crossing time and replays the
 * rings through pass. pass renumbers rows, counts lost frames and clipping, and forwards the rows.
 * After the trigger, a row beyond a plate's window ends that plate, and the triggering plate
 * crossing back shortens every window.
 */
#include "trial_gate.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "tool_error.h"

namespace ravurevare::tool {

Trigger parseTrigger(const std::string& text) {
    // Accepts force0 to force2 with an optional underscore, spaces around the operator, and an
    // optional exponent: "force_1 < -5.5e1" gives component 1, below, -55.
    static const std::regex form("^force_?([012])\\s*([<>])\\s*(-?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?)$");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw UsageError("--trigger " + text + ": give a component, > or <, and a threshold, as force2>20");
    Trigger t;
    t.component = static_cast<std::size_t>(std::stoi(m[1]));
    t.above = m[2] == ">";
    t.threshold = std::stod(m[3]);
    if (!std::isfinite(t.threshold)) throw UsageError("--trigger " + text + ": the threshold is not a finite number");
    return t;
}

TrialGate::TrialGate(const Trigger& trigger, double preS, double postS, const std::vector<double>& rates,
                     std::function<void(const SampleRow&)> forward)
    : trigger_(trigger), summaries_(rates.size()), forward_(std::move(forward)) {
    // Example: at 1000 Hz, preS 0.5 and postS 3 give 500 and 3000 frames. Post is at least 1, so
    // the window always reaches past the crossing frame.
    for (const double rate : rates)
        plates_.push_back({rate, std::llround(preS * rate), std::max<std::int64_t>(1, std::llround(postS * rate)), {}});
}

bool TrialGate::meets(const SampleRow& row) const {
    const double value = row.forces[trigger_.component];
    return trigger_.above ? value > trigger_.threshold : value < trigger_.threshold;
}

void TrialGate::add(const SampleRow& row) {
    // Positions count from 1; rows whose position has no rate are dropped.
    const auto k = static_cast<std::size_t>(row.position - 1);
    if (k >= plates_.size()) return;
    Plate& plate = plates_[k];
    const bool now = meets(row);
    // A plate loaded from its first row has not crossed: it must be seen below the threshold.
    const bool crossed = now && !plate.held && !plate.ring.empty();
    const bool crossedBack = !now && plate.held;
    plate.held = now;
    if (!triggered()) {
        if (crossed) {
            start(k, row);
            return;
        }
        plate.ring.push_back(row);
        // Half a second more than the pre-trigger time: another plate may be a little ahead.
        while (plate.ring.front().frame < row.frame - plate.preFrames - static_cast<std::int64_t>(std::llround(plate.rate / 2))) plate.ring.pop_front();
        return;
    }
    // Rows for a plate whose window is over are ignored, including a crossing back there.
    if (plate.ended) return;
    if (crossedBack && k == triggerPlate_)  // the trial ends early, on every plate at this time
        for (Plate& p : plates_) p.lastFrame = std::min<std::int64_t>(p.lastFrame, std::llround(row.timeS * p.rate) - 1);
    // A row past the window ends the plate even when the row for lastFrame itself was lost.
    if (row.frame > plate.lastFrame) {
        plate.ended = true;
        return;
    }
    pass(k, row);
}

void TrialGate::start(std::size_t k, const SampleRow& row) {
    triggerTimeS_ = row.timeS;
    triggerPlate_ = k;
    for (std::size_t i = 0; i < plates_.size(); ++i) {
        Plate& p = plates_[i];
        // Placed by time, not by the triggering plate's frame: a crossing at 2.0 s on a 500 Hz
        // plate with pre 0.5 and post 3 gives frames 750 to 2500.
        const std::int64_t at = std::llround(triggerTimeS_ * p.rate);
        p.firstFrame = at - p.preFrames;
        p.lastFrame = at + p.postFrames;
        std::deque<SampleRow> ring;
        // Swapping empties the ring, so held rows are passed once; older rows kept by the trim
        // fall before firstFrame.
        ring.swap(p.ring);
        for (const SampleRow& held : ring)
            if (held.frame >= p.firstFrame) pass(i, held);
    }
    // The crossing row never entered the ring, so it goes last.
    pass(k, row);
}

void TrialGate::pass(std::size_t k, const SampleRow& row) {
    Plate& plate = plates_[k];
    if (row.frame < plate.firstFrame || row.frame > plate.lastFrame) return;
    PlateSummary& s = summaries_[k];
    SampleRow out = row;
    out.sample = s.samples++;
    // Example: a window starting at 750 whose first row is frame 752 gives gap 2. Later rows keep
    // the gap they arrived with.
    if (out.sample == 0) out.gap = std::max<std::int64_t>(0, row.frame - plate.firstFrame);  // lost before it in the trial
    s.framesLost += out.gap;
    if (out.clipped) ++s.clipped;
    forward_(out);
    // >= ends the plate on its last row without waiting for another.
    if (row.frame >= plate.lastFrame) plate.ended = true;
}

bool TrialGate::done() const {
    if (!triggered()) return false;
    for (const Plate& p : plates_)
        if (!p.ended) return false;
    return true;
}

}  // namespace ravurevare::tool
