#include "plate_runs.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/text.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// A start frame this many USB frames (milliseconds) ahead leaves time to send every plate its
// start command; the plate counts frames in 11 bits.
constexpr std::int32_t kStartLeadFrames = 200;
constexpr std::int32_t kStartLeadPerPlateFrames = 20;
constexpr std::int32_t kUsbFrameCount = 2048;
// Beyond the run's own length: the plates' initial silence and stop, with room to spare. A
// plate that goes silent for longer ends its run by itself (ReadTimeout).
constexpr services::Micros kRunMargin = services::millis(10000);

// Follows one plate through a run: completion, its samples, and the ways it can fail.
class RunWatcher final : public PlateDeviceEvents {
public:
    // `onProgress` runs after every sample received and at the run's end.
    RunWatcher(ZEL_HID_PlateDevice& plate, PlateSamples* samples, std::int32_t expected,
               std::function<void()> onProgress)
        : plate_(plate),
          samples_(samples),
          expected_(expected),
          name_(text::toUtf8(plate.get_SerialNumber())),
          onProgress_(std::move(onProgress)) {
        if (samples_) {
            samples_->counts.resize(static_cast<std::size_t>(expected));
            samples_->volts.resize(static_cast<std::size_t>(expected));
            samples_->forces.resize(static_cast<std::size_t>(expected));
        }
        plate_.advise(this);
    }
    ~RunWatcher() override { plate_.unadvise(this); }
    RunWatcher(const RunWatcher&) = delete;
    RunWatcher& operator=(const RunWatcher&) = delete;

    bool done() const { return done_; }
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    std::int32_t received() const { return received_; }
    const std::array<double, 3>& zeroAverage() const { return zeroAverage_; }

    void SampleIn(std::int32_t sample, Channels3 counts, Volts3 volts) override {
        if (!samples_ || sample < 0 || sample >= expected_) return;
        std::copy(counts.begin(), counts.end(), samples_->counts[static_cast<std::size_t>(sample)].begin());
        std::copy(volts.begin(), volts.end(), samples_->volts[static_cast<std::size_t>(sample)].begin());
        received_ = std::max(received_, sample + 1);
        onProgress_();
    }
    void ForcesIn(std::int32_t sample, Forces3 forces, Volts3) override {
        if (!samples_ || sample < 0 || sample >= expected_) return;
        std::copy(forces.begin(), forces.end(), samples_->forces[static_cast<std::size_t>(sample)].begin());
    }
    void ZeroDone(std::int32_t samples, Statistics3 average, Statistics3, Statistics3) override {
        std::copy(average.begin(), average.end(), zeroAverage_.begin());
        finish(samples);
    }
    void TestDone(std::int32_t samples, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        finish(samples);
    }
    void ReadTimeout() override { fail("stopped sending data"); }
    void WriteTimeout() override { fail("does not take commands"); }
    void Removal() override { fail("was removed"); }

private:
    void finish(std::int32_t samples) {
        if (samples < expected_) {
            fail("ended its run after " + std::to_string(samples) + " of " + std::to_string(expected_) + " samples");
            return;
        }
        done_ = true;
        onProgress_();
    }
    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = "plate " + name_ + " " + what;
    }

    ZEL_HID_PlateDevice& plate_;
    PlateSamples* samples_;
    std::int32_t expected_;
    std::string name_;
    std::function<void()> onProgress_;
    bool done_ = false;
    std::string failure_;
    std::int32_t received_ = 0;
    std::array<double, 3> zeroAverage_{};
};

using Watchers = std::vector<std::unique_ptr<RunWatcher>>;

// Runs the loop until every watcher is done; throws on the first failure or when time is up.
void runToCompletion(services::ClockedMessageLoop& loop, const Watchers& watchers, services::Micros runLength,
                     const std::string& what) {
    const auto settled = [&] {
        return std::all_of(watchers.begin(), watchers.end(),
                           [](const auto& w) { return w->done() || !w->failure().empty(); });
    };
    const bool finished = loop.runUntil(settled, loop.clock().now() + runLength + kRunMargin);
    for (const auto& w : watchers)
        if (!w->failure().empty()) throw ToolError(w->failure() + " while " + what);
    if (!finished) throw ToolError("the plates did not finish " + what + " in time");
}

services::Micros runLength(const std::vector<PlatePtr>& plates, std::int32_t samples) {
    const double rate = plates.front()->get_AD_Frequency(false);
    return static_cast<services::Micros>(1e6 * samples / rate);
}

std::int32_t roundedCounts(double average) { return static_cast<std::int32_t>(std::nearbyint(average)); }

}  // namespace

void zeroPlates(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates, std::int32_t samples,
                TerminalProgress& progress) {
    Watchers watchers;
    const auto showProgress = [&] {
        const auto done = std::count_if(watchers.begin(), watchers.end(), [](const auto& w) { return w->done(); });
        progress.show("zeroing", done, static_cast<std::int64_t>(plates.size()));
    };
    for (const auto& plate : plates)
        watchers.push_back(std::make_unique<RunWatcher>(*plate, nullptr, samples, showProgress));
    showProgress();
    for (const auto& plate : plates) plate->Acquire_Zero(samples, false);
    runToCompletion(loop, watchers, runLength(plates, samples), "zeroing");
    progress.finish();

    for (std::size_t i = 0; i < plates.size(); ++i) {
        BoundedArray<std::int32_t> zero = plates[i]->get_Zero(false);
        const auto& average = watchers[i]->zeroAverage();
        for (std::int32_t ch = 0; ch < 3; ++ch) zero[zero.lbound() + ch] = roundedCounts(average[static_cast<std::size_t>(ch)]);
        plates[i]->put_Zero(false, zero);
    }
}

std::vector<PlateSamples> recordPlates(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates,
                                       std::int32_t samples, TerminalProgress& progress) {
    std::vector<PlateSamples> recordings(plates.size());
    Watchers watchers;
    const auto showProgress = [&] {
        std::int32_t fewest = samples;
        for (const auto& w : watchers) fewest = std::min(fewest, w->received());
        progress.show("recording", fewest, samples);
    };
    for (std::size_t i = 0; i < plates.size(); ++i)
        watchers.push_back(std::make_unique<RunWatcher>(*plates[i], &recordings[i], samples, showProgress));

    // Plates on one bus count the same USB frames: one start frame starts them together.
    const auto lead = kStartLeadFrames + kStartLeadPerPlateFrames * static_cast<std::int32_t>(plates.size());
    const std::int32_t startFrame = (plates.front()->CMD_GetUSBFrame() + lead) % kUsbFrameCount;
    // Every sample reported (interval 0), so the file gets each one's counts, volts and forces.
    for (const auto& plate : plates) plate->Acquisition_start(samples, startFrame, true, true, 0);

    const services::Micros lengthWithLead = runLength(plates, samples) + services::millis(lead);
    runToCompletion(loop, watchers, lengthWithLead, "recording");
    progress.finish();
    return recordings;
}

}  // namespace ravurevare::tool
