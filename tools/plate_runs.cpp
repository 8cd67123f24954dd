#include "plate_runs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "host/frame_timeline.h"
#include "host/plates_together.h"
#include "host/zero_correction.h"
#include "text_output.h"
#include "tool_error.h"
#include "zero_check.h"

namespace ravurevare::tool {

namespace {

// Beyond a zeroing run's own length: the plates' initial silence and stop, with room to spare.
// A plate that goes silent for longer ends its run by itself (ReadTimeout).
constexpr services::Micros kRunMargin = services::millis(10000);
constexpr std::int32_t kProgressIntervalMs = 200;
constexpr services::Micros kProgressInterval = services::millis(kProgressIntervalMs);

// Follows one plate through a run and notes the ways it can fail.
class PlateWatcher : public PlateDeviceEvents {
public:
    explicit PlateWatcher(ZEL_HID_PlateDevice& plate) : plate_(plate) { plate_.advise(this); }
    ~PlateWatcher() override { plate_.unadvise(this); }
    PlateWatcher(const PlateWatcher&) = delete;
    PlateWatcher& operator=(const PlateWatcher&) = delete;

    const std::string& failure() const { return failure_; }

    void ReadTimeout() override { fail("stopped sending data"); }
    void WriteTimeout() override { fail("does not take commands"); }
    void Removal() override { fail("was removed"); }

protected:
    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = "plate " + printable(plate_.get_SerialNumber()) + " " + what;
    }
    ZEL_HID_PlateDevice& plate_;

private:
    std::string failure_;
};

class ZeroWatcher final : public PlateWatcher {
public:
    ZeroWatcher(ZEL_HID_PlateDevice& plate, std::int32_t expected, std::function<bool()> shouldStop)
        : PlateWatcher(plate), expected_(expected), shouldStop_(std::move(shouldStop)) {}
    bool done() const { return done_; }

    // Reported a few times a second, only to notice a stop signal while the run goes on.
    void SampleIn(std::int32_t, Channels3, Volts3) override {
        if (shouldStop_()) plate_.Capture_Converter_Stop();
    }

    const ZeroRun& result() const { return result_; }

    void ZeroDone(std::int32_t samples, Statistics3 average, Statistics3 deviation, Statistics3) override {
        if (samples < expected_) {
            fail("ended its zeroing run after " + std::to_string(samples) + " of " + std::to_string(expected_) +
                 " samples");
            return;
        }
        std::copy(average.begin(), average.end(), result_.average.begin());
        std::copy(deviation.begin(), deviation.end(), result_.deviation.begin());
        done_ = true;
    }

private:
    std::int32_t expected_;
    std::function<bool()> shouldStop_;
    bool done_ = false;
    ZeroRun result_;
};

// Turns each sample of a capture into a row: its place on the plate's frame axis (the frame
// index since the run's start, the frames lost before it), the frame's sequence number and
// clipping, its arrival, and the values against the tool's zero. The timeline may hold reports
// after a long-looking gap until it knows where they lie, so rows reach `onRow` in frame order
// but not always at once; `finish` hands on what is held.
class CaptureWatcher final : public PlateWatcher {
public:
    struct Run {
        const services::Clock& clock;
        const services::Micros& start;  // set once the plates have started together
        std::int64_t frameLimit;        // frames from the start; 0: no limit
    };

    CaptureWatcher(ZEL_HID_PlateDevice& plate, int position, const std::array<std::int32_t, 3>& zero, Run run,
                   std::function<bool(SampleRow&)> onRow, std::function<bool()> shouldEnd)
        : PlateWatcher(plate),
          correction_(plate, zero),
          run_(run),
          position_(position),
          rate_(plate.get_AD_Frequency(false)),
          onRow_(std::move(onRow)),
          shouldEnd_(std::move(shouldEnd)),
          timeline_(rate_, [this](SampleRow& row, const host::FramePlace& place) { placed(row, place); }) {}

    const PlateSummary& summary() const { return summary_; }
    bool taking() const { return taking_; }

    void SampleIn(std::int32_t, Channels3 counts, Volts3) override {
        if (!taking_) return;
        const services::Micros now = run_.clock.now();
        SampleRow row;
        row.plate = position_;
        row.sequence = plate_.frameSequence();
        row.arrivalS = static_cast<double>(now - run_.start) / 1e6;
        row.clipped = plate_.frameClipped();
        correction_.apply(counts, row.counts, row.volts, row.forces);
        // The acquisition loop runs inside the plate's polling tick until every plate is
        // stopped, so the end of the run is decided here, report by report.
        timeline_.add(row, row.sequence, now);
        if (taking_ && shouldEnd_()) finish();
    }

    // Hands on the rows held and stops the plate.
    void finish() {
        if (!taking_) return;
        timeline_.flush();
        if (taking_) stopTaking();
    }

private:
    void placed(SampleRow& row, const host::FramePlace& place) {
        if (!taking_) return;
        if (run_.frameLimit > 0 && place.index >= run_.frameLimit) {
            // Frames lost before the end of the run still count; those after it do not.
            summary_.framesLost += std::max<std::int64_t>(0, run_.frameLimit - (place.index - place.lostBefore));
            stopTaking();
            return;
        }
        row.sample = summary_.samples;
        row.frame = place.index;
        row.timeS = static_cast<double>(place.index) / rate_;
        row.gap = place.lostBefore;
        row.hostTime = place.hostTime;
        ++summary_.samples;
        summary_.framesLost += place.lostBefore;
        if (row.clipped) ++summary_.clipped;
        if (onRow_(row)) stopTaking();
    }

    void stopTaking() {
        taking_ = false;
        if (plate_.get_AcquisitionON()) plate_.Capture_Converter_Stop();
    }

    host::ZeroCorrection correction_;
    Run run_;
    int position_;
    double rate_;
    std::function<bool(SampleRow&)> onRow_;
    std::function<bool()> shouldEnd_;
    host::FrameTimeline<SampleRow> timeline_;
    PlateSummary summary_;
    bool taking_ = true;
};

std::string secondsLeft(services::Micros left) {
    return std::to_string(std::max<services::Micros>(0, (left + 999999) / 1000000)) + " s left";
}

}  // namespace

RateRestorer::RateRestorer(const std::vector<PlatePtr>& plates, bool keep) : plates_(plates), keep_(keep) {
    for (const auto& plate : plates_) saved_.emplace_back(plate->get_AD_TurboMode(false), plate->get_AD_Decimation(false));
}

RateRestorer::~RateRestorer() {
    if (keep_) return;
    for (std::size_t i = 0; i < plates_.size(); ++i) {
        plates_[i]->put_AD_TurboMode(false, saved_[i].first);
        plates_[i]->put_AD_Decimation(false, saved_[i].second);
    }
}

std::array<std::int32_t, 3> zeroCounts(const ZeroRun& run) {
    return {static_cast<std::int32_t>(std::lround(run.average[0])), static_cast<std::int32_t>(std::lround(run.average[1])),
            static_cast<std::int32_t>(std::lround(run.average[2]))};
}

void setRate(const std::vector<PlatePtr>& plates, double rateHz) {
    for (const auto& plate : plates) plate->put_AD_Frequency(false, static_cast<float>(rateHz));
}

std::vector<ZeroRun> zeroPlates(PlateRig& rig, const std::vector<PlatePtr>& plates, std::int32_t samples,
                                const StopSignals& stop, TerminalProgress& progress) {
    auto& loop = rig.loop();
    // The slowest plate takes longest.
    double rate = plates.front()->get_AD_Frequency(false);
    for (const auto& plate : plates) rate = std::min(rate, static_cast<double>(plate->get_AD_Frequency(false)));
    const auto length = static_cast<services::Micros>(1e6 * samples / rate);
    const services::Micros start = loop.clock().now();
    const auto shouldStop = [&] {
        const services::Micros now = loop.clock().now();
        progress.show("zeroing " + std::to_string(samples) + " samples at " + number(static_cast<float>(rate)) + " Hz",
                      now - start, length, secondsLeft(start + length - now));
        return stop.received() != 0;
    };
    std::vector<std::unique_ptr<ZeroWatcher>> watchers;
    for (const auto& plate : plates) watchers.push_back(std::make_unique<ZeroWatcher>(*plate, samples, shouldStop));
    for (const auto& plate : plates) plate->Acquire_Zero(samples, true, kProgressIntervalMs);

    const auto settled = [&] {
        return stop.received() != 0 || std::all_of(watchers.begin(), watchers.end(), [](const auto& w) {
                   return w->done() || !w->failure().empty();
               });
    };
    const bool finished = loop.runUntil(settled, start + length + kRunMargin);
    progress.finish();
    if (stop.received() != 0) {
        host::stopTogether(loop, plates);
        throw StoppedBySignal("interrupted while zeroing", stop.received());
    }
    for (const auto& w : watchers)
        if (!w->failure().empty()) throw ToolError(w->failure() + " while zeroing");
    if (!finished) throw ToolError("the plates did not finish zeroing in time");

    std::vector<ZeroRun> results;
    for (const auto& w : watchers) results.push_back(w->result());
    warnOfLoadedPlates(rig, plates, results, progress);
    return results;
}

CaptureResult capturePlates(PlateRig& rig, const std::vector<PlatePtr>& plates,
                            const std::vector<std::array<std::int32_t, 3>>& zeros, const CaptureLimits& limits,
                            const StopSignals& stop, const std::function<void(const SampleRow&)>& sink,
                            TerminalProgress& progress) {
    auto& loop = rig.loop();
    services::Micros start = 0;
    const auto duration = static_cast<services::Micros>(std::llround(limits.durationS * 1e6));
    services::Micros lastProgress = -kProgressInterval;  // the first sample shows progress
    std::exception_ptr sinkError;
    std::vector<std::unique_ptr<CaptureWatcher>> watchers;
    const auto fewest = [&] {
        std::int64_t n = std::numeric_limits<std::int64_t>::max();
        for (const auto& w : watchers) n = std::min(n, w->summary().samples);
        return n;
    };
    const auto showProgress = [&](services::Micros now) {
        if (now - lastProgress < kProgressInterval) return;
        lastProgress = now;
        if (limits.samples > 0)
            progress.show("recording", fewest(), limits.samples, std::to_string(fewest()) + " samples");
        else if (limits.durationS > 0)
            progress.show("recording", now - start, duration, secondsLeft(start + duration - now));
        else
            progress.showCount("recording", fewest(), "Ctrl-C to stop");
    };
    const auto anyFailure = [&] {
        return std::any_of(watchers.begin(), watchers.end(), [](const auto& w) { return !w->failure().empty(); });
    };

    const auto shouldEnd = [&] {
        return sinkError || stop.received() != 0 || (limits.endOnFailure && anyFailure()) ||
               (limits.endWhen && limits.endWhen());
    };
    for (std::size_t i = 0; i < plates.size(); ++i) {
        // Each plate's length in its own frames: plates at different rates record the same time.
        const double rate = plates[i]->get_AD_Frequency(false);
        const std::int64_t frameLimit =
            limits.durationS > 0 ? std::max<std::int64_t>(1, std::llround(limits.durationS * rate)) : 0;
        const CaptureWatcher::Run run{loop.clock(), start, frameLimit};
        watchers.push_back(std::make_unique<CaptureWatcher>(
            *plates[i], static_cast<int>(i + 1), zeros[i], run,
            [&, i](SampleRow& row) {
                if (!sinkError) {
                    try {
                        sink(row);
                    } catch (...) {
                        sinkError = std::current_exception();
                    }
                }
                showProgress(loop.clock().now());
                return sinkError || (limits.samples > 0 && watchers[i]->summary().samples >= limits.samples);
            },
            shouldEnd));
    }

    start = host::startTogether(plates, loop.clock());

    const auto allStopped = [&] {
        return std::none_of(plates.begin(), plates.end(), [](const auto& p) { return p->get_AcquisitionON(); });
    };
    loop.runUntil(allStopped, std::numeric_limits<services::Micros>::max());
    // A plate that ended by itself (it failed, or the run was stopped while it held rows).
    for (const auto& w : watchers) w->finish();
    progress.finish();
    if (sinkError) std::rethrow_exception(sinkError);

    CaptureResult result;
    for (const auto& w : watchers) {
        result.plates.push_back(w->summary());
        if (result.failure.empty()) result.failure = w->failure();
    }
    result.signal = stop.received();
    if (!result.failure.empty())
        result.status = RunStatus::Failed;
    else if (result.signal != 0)
        result.status = RunStatus::Interrupted;
    return result;
}

}  // namespace ravurevare::tool
