/*
 * Drives a zeroing run and a capture run over several plates at once, and puts their converter
 * settings back afterwards. RateRestorer snapshots each plate's settings when it is built and
 * writes them back when it is destroyed, unless it was told to keep them. zeroPlates wraps the
 * session's zero run in a progress callback that also polls the stop signal. capturePlates starts
 * the session and reads samples in a loop with an idle timeout. Each sample becomes a SampleRow
 * for the sink while per-plate limits and summaries are kept; the session is then stopped and what
 * it still held is drained.
 */
#include "plate_runs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/session_state.h"
#include "text_output.h"
#include "tool_error.h"
#include "zero_check.h"

namespace ravurevare::tool {

namespace {

// While no sample comes, the stop signal and `endWhen` are heard this often; while samples
// flow, with every sample.
constexpr auto kIdleWait = std::chrono::milliseconds(50);
// Progress is redrawn at most once per this interval however fast samples arrive; showProgress
// compares it with the clock.
constexpr services::Micros kProgressInterval = services::millis(200);

std::string secondsLeft(services::Micros left) {
    // Rounds the remaining microseconds up to whole seconds and clamps anything below zero to 0:
    // 1500000 gives (1500000 + 999999) / 1000000 = 2, so "2 s left"; -300 gives 999699 / 1000000 =
    // 0.
    return std::to_string(std::max<services::Micros>(0, (left + 999999) / 1000000)) + " s left";
}

// One plate's part of a capture: its frame limit, and the rows it has handed on.
struct PlateTake {
    std::int64_t frameLimit = 0;  // 0: none
    // Set only by finish; later samples of a done plate are dropped in take.
    bool done = false;
    PlateSummary summary;
};

}  // namespace

// saved_ is filled in the same order as plates_, so index i in the destructor pairs each plate
// with its own snapshot.
RateRestorer::RateRestorer(const std::vector<Plate*>& plates, bool keep) : plates_(plates), keep_(keep) {
    for (const Plate* plate : plates_) saved_.push_back(plate->settings());
}

RateRestorer::~RateRestorer() {
    // Keeping means the rates set during the run stay on the plates.
    if (keep_) return;
    // A plate that has gone or fails keeps what it has: nothing more can be done for it here.
    for (std::size_t i = 0; i < plates_.size(); ++i) {
        try {
            if (plates_[i]->present()) plates_[i]->restoreSettings(saved_[i]);
        } catch (const Error&) {
        }
    }
}

void setRate(const std::vector<Plate*>& plates, double rateHz) {
    for (Plate* plate : plates) plate->setRate(rateHz);
}

std::vector<ZeroResult> zeroPlates(ToolSession& plates, const std::vector<Plate*>& chosen, std::int32_t samples,
                                   const StopSignals& stop, TerminalProgress& progress) {
    // The slowest plate takes longest.
    double rate = std::numeric_limits<double>::max();
    // Starts from the largest double so that the first plate's rate always replaces it.
    for (const Plate* plate : chosen) rate = std::min(rate, plate->settings().rateHz);
    const std::string stage = "zeroing " + std::to_string(samples) + " samples at " + number(static_cast<float>(rate)) + " Hz";
    try {
        // The callback receives elapsed and total time in microseconds. Returning false once any
        // signal has arrived asks the session to abandon the run.
        auto results = plates.session().zero(chosen, samples, ZeroKeep::InMemory,
                                             [&](std::chrono::microseconds run, std::chrono::microseconds length) {
                                                 progress.show(stage, run.count(), length.count(),
                                                               secondsLeft(length.count() - run.count()));
                                                 return stop.received() == 0;
                                             });
        // The progress line is closed before the load warnings are written, and on every error
        // path too.
        progress.finish();
        warnOfLoadedPlates(chosen, results, progress);
        return results;
    } catch (const Error& e) {
        progress.finish();
        // A received signal takes precedence over the error's own message, so an abandoned run is
        // reported as an interruption carrying the signal number.
        if (stop.received() != 0) throw StoppedBySignal("interrupted while zeroing", stop.received());
        throw ToolError(e.what());
    }
}

CaptureResult capturePlates(ToolSession& plates, const std::vector<Plate*>& chosen, const CaptureLimits& limits,
                            const StopSignals& stop, const std::function<void(const SampleRow&)>& sink,
                            TerminalProgress& progress) {
    Session& session = plates.session();
    const services::Clock& clock = plates.clock();
    std::vector<PlateTake> takes(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Each plate's length in its own frames: plates at different rates record the same time.
        const double rate = chosen[i]->settings().rateHz;
        // 2 s at 250 Hz gives llround(500) = 500, so frames 0 to 499 are kept. The floor of 1
        // keeps at least one frame: 0.001 s at 250 Hz rounds to 0 and becomes 1.
        if (limits.durationS > 0) takes[i].frameLimit = std::max<std::int64_t>(1, std::llround(limits.durationS * rate));
    }
    // A sample names its plate by number: its place among the chosen, looked up once per frame.
    std::vector<std::size_t> indexByNumber;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const auto number = static_cast<std::size_t>(chosen[i]->number());
        // The table is sized by the largest plate number so a sample's plate number indexes it
        // directly; indexByNumber.at in take throws for a number beyond it.
        if (indexByNumber.size() <= number) indexByNumber.resize(number + 1);
        indexByNumber[number] = i;
    }
    // Progress follows the plate that has the fewest samples, so the count shown is one every
    // plate has reached.
    const auto fewest = [&] {
        std::int64_t n = std::numeric_limits<std::int64_t>::max();
        for (const PlateTake& take : takes) n = std::min(n, take.summary.samples);
        return n;
    };
    // Asked after every sample: kept as a count rather than searched for.
    std::size_t platesDone = 0;
    const auto allDone = [&] { return platesDone == takes.size(); };
    // Called at most once per plate, because take returns early for a plate that is already done;
    // this keeps platesDone an exact count.
    const auto finish = [&](PlateTake& plate) {
        plate.done = true;
        ++platesDone;
    };

    session.start(chosen);
    // Host times of rows are this run start plus each sample's placedMicros.
    const services::Micros start = SessionAccess::state(session).runStart;
    const auto duration = static_cast<services::Micros>(std::llround(limits.durationS * 1e6));
    services::Micros lastProgress = -kProgressInterval;  // the first sample shows progress
    const auto showProgress = [&] {
        const services::Micros now = clock.now();
        if (now - lastProgress < kProgressInterval) return;
        lastProgress = now;
        if (limits.samples > 0)
            progress.show("recording", fewest(), limits.samples, std::to_string(fewest()) + " samples");
        else if (limits.durationS > 0)
            progress.show("recording", now - start, duration, secondsLeft(start + duration - now));
        else
            progress.showCount("recording", fewest(), "Ctrl-C to stop");
    };
    const auto take = [&](const Sample& sample) {
        const std::size_t index = indexByNumber.at(static_cast<std::size_t>(sample.plate));
        PlateTake& plate = takes[index];
        if (plate.done) return;
        // The first sample at or past the frame limit ends the plate and is not passed on.
        if (plate.frameLimit > 0 && sample.frame >= plate.frameLimit) {
            // Frames lost before the end of the run still count; those after it do not.
            plate.summary.framesLost += std::max<std::int64_t>(0, plate.frameLimit - (sample.frame - sample.lostBefore));
            finish(plate);
            return;
        }
        SampleRow row;
        row.plate = sample.plate;
        // The position is the 1-based place among the chosen plates, which the record command uses
        // as the stream index.
        row.position = static_cast<int>(index + 1);
        // Taken before the increment below, so a plate's samples are numbered from 0.
        row.sample = plate.summary.samples;
        row.frame = sample.frame;
        row.sequence = sample.sequence;
        row.timeS = sample.deviceTime;
        row.arrivalS = static_cast<double>(sample.arrivalMicros) / 1e6;
        row.gap = sample.lostBefore;
        row.hostTime = start + sample.placedMicros;
        row.clipped = sample.clipped;
        row.counts = sample.counts;
        row.volts = sample.volts;
        row.forces = sample.forces;
        ++plate.summary.samples;
        plate.summary.framesLost += sample.lostBefore;
        if (row.clipped) ++plate.summary.clipped;
        sink(row);
        // Checked after the row has gone out, so each plate hands on exactly limits.samples rows.
        if (limits.samples > 0 && plate.summary.samples >= limits.samples) finish(plate);
    };

    CaptureResult result;
    // Short-circuited: endWhen is asked only while no signal has come and some plate is still
    // running.
    const auto ended = [&] { return stop.received() != 0 || allDone() || (limits.endWhen && limits.endWhen()); };
    try {
        while (!ended()) {
            try {
                // The callback returns false once the capture has ended, which stops the read
                // early; with no samples, the read waits at most kIdleWait.
                session.read(
                    [&](const Sample& sample) {
                        take(sample);
                        showProgress();
                        return !ended();
                    },
                    kIdleWait);
            } catch (const Error& e) {
                // Only plate errors end the capture as a failure. Any other exception goes to the
                // outer handler, which stops the plates and rethrows it.
                if (e.category() != ErrorCategory::Plate) throw;
                result.failure = e.what();
                break;
            }
            showProgress();
        }
        // After the stop, a zero-wait read drains the rows still held. take still applies the
        // limits and done flags, so rows past a limit are dropped here as well.
        session.stop();
        // The rows the plates' timelines still held.
        session.read(
            [&](const Sample& sample) {
                take(sample);
                return true;
            },
            std::chrono::milliseconds(0));
    } catch (...) {
        session.stop();
        progress.finish();
        throw;
    }
    progress.finish();

    for (std::size_t i = 0; i < takes.size(); ++i) {
        result.plates.push_back(takes[i].summary);
        // The plate number is filled in here because a PlateTake does not carry it.
        result.plates.back().plate = chosen[i]->number();
    }
    result.signal = stop.received();
    // A plate failure outranks a signal; with neither, the status stays Complete.
    if (!result.failure.empty())
        result.status = RunStatus::Failed;
    else if (result.signal != 0)
        result.status = RunStatus::Interrupted;
    return result;
}

}  // namespace ravurevare::tool
