#include "plate_runs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "host/plates_together.h"
#include "host/zero_correction.h"
#include "text_output.h"
#include "tool_error.h"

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

// Turns each sample of a capture into a row: the tool's own count, the frame's sequence number
// and clipping, the gap seen from the sequence, and the values against the tool's zero.
class CaptureWatcher final : public PlateWatcher {
public:
    CaptureWatcher(ZEL_HID_PlateDevice& plate, int position, const std::array<std::int32_t, 3>& zero,
                   std::function<bool(SampleRow&)> onRow)
        : PlateWatcher(plate), correction_(plate, zero), onRow_(std::move(onRow)) {
        row_.plate = position;
        rate_ = plate.get_AD_Frequency(false);
    }

    const PlateSummary& summary() const { return summary_; }

    void SampleIn(std::int32_t, Channels3 counts, Volts3) override {
        if (!taking_) return;
        const int sequence = plate_.frameSequence();
        row_.sample = summary_.samples;
        row_.sequence = sequence;
        row_.timeS = static_cast<double>(summary_.samples) / rate_;
        row_.gap = gaps_.next(sequence);
        row_.clipped = plate_.frameClipped();
        correction_.apply(counts, row_.counts, row_.volts, row_.forces);
        ++summary_.samples;
        if (row_.gap) ++summary_.gaps;
        if (row_.clipped) ++summary_.clipped;
        // The acquisition loop runs inside the plate's polling tick until every plate is
        // stopped, so the end of the run is decided here, sample by sample.
        if (onRow_(row_)) stop();
    }

    void stop() {
        taking_ = false;
        plate_.Capture_Converter_Stop();
    }

private:
    host::ZeroCorrection correction_;
    std::function<bool(SampleRow&)> onRow_;
    SampleRow row_;
    PlateSummary summary_;
    double rate_ = 1.0;
    host::SequenceGaps gaps_;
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
    const double rate = plates.front()->get_AD_Frequency(false);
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
        throw ToolError("interrupted while zeroing");
    }
    for (const auto& w : watchers)
        if (!w->failure().empty()) throw ToolError(w->failure() + " while zeroing");
    if (!finished) throw ToolError("the plates did not finish zeroing in time");

    std::vector<ZeroRun> results;
    for (const auto& w : watchers) results.push_back(w->result());
    return results;
}

CaptureResult capturePlates(PlateRig& rig, const std::vector<PlatePtr>& plates,
                            const std::vector<std::array<std::int32_t, 3>>& zeros, const CaptureLimits& limits,
                            const StopSignals& stop, const std::function<void(const SampleRow&)>& sink,
                            TerminalProgress& progress) {
    auto& loop = rig.loop();
    services::Micros start = 0;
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
        else if (limits.duration > 0)
            progress.show("recording", now - start, limits.duration, secondsLeft(start + limits.duration - now));
        else
            progress.showCount("recording", fewest(), "Ctrl-C to stop");
    };
    const auto anyFailure = [&] {
        return std::any_of(watchers.begin(), watchers.end(), [](const auto& w) { return !w->failure().empty(); });
    };

    for (std::size_t i = 0; i < plates.size(); ++i) {
        watchers.push_back(std::make_unique<CaptureWatcher>(
            *plates[i], static_cast<int>(i + 1), zeros[i], [&, i](SampleRow& row) {
                const services::Micros now = loop.clock().now();
                row.arrivalS = static_cast<double>(now - start) / 1e6;
                if (!sinkError) {
                    try {
                        sink(row);
                    } catch (...) {
                        sinkError = std::current_exception();
                    }
                }
                showProgress(now);
                return sinkError || stop.received() != 0 || (limits.endOnFailure && anyFailure()) ||
                       (limits.endWhen && limits.endWhen()) ||
                       (limits.samples > 0 && watchers[i]->summary().samples >= limits.samples) ||
                       (limits.duration > 0 && now >= start + limits.duration);
            }));
    }

    start = host::startTogether(plates, loop.clock());

    const auto allStopped = [&] {
        return std::none_of(plates.begin(), plates.end(), [](const auto& p) { return p->get_AcquisitionON(); });
    };
    loop.runUntil(allStopped, std::numeric_limits<services::Micros>::max());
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
