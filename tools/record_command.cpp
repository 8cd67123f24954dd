/*
 * Runs the record command from start to finish. The output is opened first, then the plates, whose
 * settings are saved before any rate is changed. Zeros come from a fresh zero run or from kept
 * zeros; the recording rate is then set and the zeros applied. The plates are described for the
 * file header and for optional Lab Streaming Layer streams. A trigger can gate rows through one
 * TrialGate or through numbered trial files. A single sink routes every captured row to whichever
 * of these is in use. Finally the summaries are written, the run is reported, and an exit code is
 * returned.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>

#include "commands.h"
#include "kept_zeros.h"
#include "latency_text.h"
#include "plate_runs.h"
#include "recording_output.h"
#include "recording_writer.h"
#include "stop_signals.h"
#include "text_output.h"
#include "tool_error.h"
#include "tool_version.h"
#include "trial_files.h"

namespace ravurevare::tool {

namespace {
// "100 Hz", or each plate's rate where they differ: "500 Hz, 1000 Hz".
std::string ratesOf(const std::vector<Plate*>& plates) {
    std::vector<double> rates;
    for (const Plate* plate : plates) {
        const double rate = plate->settings().rateHz;
        // Exact comparison keeps each distinct rate once, in the order the plates first show it.
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
    }
    std::string text;
    for (const double rate : rates) text += (text.empty() ? "" : ", ") + number(static_cast<float>(rate)) + " Hz";
    return text;
}
}  // namespace

int runRecord(ToolSession& session, const RecordOptions& options, std::ostream& out, std::ostream& log,
              TerminalProgress& progress) {
    StopSignals stop;
    // Opened first: a file that cannot be written should not cost a zeroing run. Numbered
    // trials open a file per trial (see trial_files.h).
    std::optional<TrialFiles> trials;
    if (options.trials > 0)
        trials.emplace(TrialFiles::Plan{options.output, options.trials, options.force, options.format,
                                        *options.trigger, options.preS, options.postS}, out);
    std::optional<RecordingOutput> output;
    if (!trials) output.emplace(options.output, options.force, out);
    if (output && !options.describe) output->setFlushInterval(services::millis(100));

    const auto plates = session.openPlates(options.choice, progress);
    // Built before any setRate, so it holds the plates' original settings. Its destructor restores
    // them when runRecord returns or throws, unless options.store keeps them.
    RateRestorer rates(plates, options.store);

    std::vector<std::array<std::int32_t, 3>> zeros;
    std::vector<std::string> zeroSources;
    std::vector<ZeroResult> zeroRuns;
    if (options.zero) {
        // Without a zero rate of its own, the zero run uses the recording rate.
        const double zeroRate = options.zeroRateHz > 0 ? options.zeroRateHz : options.rateHz;
        setRate(plates, zeroRate);
        zeroRuns = zeroPlates(session, plates, options.zeroSamples, stop, progress);
        for (std::size_t i = 0; i < plates.size(); ++i) {
            // Results are paired with plates by index.
            zeros.push_back(zeroRuns[i].zero());
            zeroSources.push_back("zeroed now: " + std::to_string(options.zeroSamples) + " samples at " +
                                  number(static_cast<float>(plates[i]->settings().rateHz)) + " Hz");
        }
    } else {
        const KeptZeros kept;
        for (Plate* plate : plates) {
            auto [zero, source] = kept.zeroFor(*plate);
            zeros.push_back(zero);
            zeroSources.push_back(std::move(source));
        }
    }
    // Set after zeroing, so the capture runs at options.rateHz even when zeroing ran at another
    // rate.
    setRate(plates, options.rateHz);
    for (std::size_t i = 0; i < plates.size(); ++i) {
        // Zeros are stored on a plate only when they were measured now and storing was asked for;
        // kept zeros are only used.
        if (options.store && options.zero)
            plates[i]->storeZero(zeros[i]);
        else
            plates[i]->useZero(zeros[i]);
    }
    session.plateLoaded();

    std::vector<PlateDescription> described;
    for (std::size_t i = 0; i < plates.size(); ++i) described.push_back(describePlate(*plates[i], zeros[i], zeroSources[i]));
    std::optional<RecordingHeader> header;
    if (options.describe) {
        // The header exists only with describe; otherwise the writer gets nullptr.
        header = RecordingHeader{kToolVersion, utcNow(), hostName(), described};
        header->meta = options.meta;
    }
    std::optional<RecordingWriter> writer;
    if (output) writer.emplace(*output, options.format, header ? &*header : nullptr);

    std::optional<PlateStreams> streams;
    if (options.lsl.publish) {
        streams.emplace(options.lsl, described, session.clock(), log);
        // If not every stream has an inlet when the wait runs out, this is logged and the run
        // starts anyway.
        if (options.lsl.waitS > 0 && !streams->waitForInlets(options.lsl.waitS))
            log << "not every stream has an inlet after " << number(options.lsl.waitS) << " s; starting\n";
    }
    std::optional<TrialGate> trial;
    if (options.trigger) {
        std::vector<double> rates;
        for (const Plate* plate : plates) rates.push_back(plate->settings().rateHz);
        // Numbered trials get the rates and zero runs directly; otherwise one TrialGate passes the
        // rows it keeps to the writer, stamped with the current clock time.
        if (trials)
            trials->begin(*header, rates, zeroRuns, session.clock());
        else
            trial.emplace(*options.trigger, options.preS, options.postS, rates,
                          [&](const SampleRow& row) { writer->add(row, session.clock().now()); });
    }
    // Rows go to the trial files, else the trial gate, else the writer. The 1-based position
    // becomes the 0-based stream index.
    const auto sink = [&](const SampleRow& sample) {
        if (trials)
            trials->add(sample);
        else if (trial)
            trial->add(sample);
        else
            writer->add(sample, session.clock().now());
        // The streams go on whether or not a trial is being kept.
        if (streams) streams->publish(static_cast<std::size_t>(sample.position - 1), sample);
    };
    CaptureLimits limits;
    // Only one of trial and trials can exist, because the gate is built only without trial files,
    // so at most one endWhen is set.
    if (trial) limits.endWhen = [&] { return trial->done(); };
    if (trials) limits.endWhen = [&] { return trials->done(); };
    limits.samples = options.samples;
    limits.durationS = options.durationS;
    CaptureResult result;
    try {
        result = capturePlates(session, plates, limits, stop, sink, progress);
        // With a trial gate, the summaries come from the gate; otherwise they come from the
        // capture. zeroRuns is empty when there was no zeroing, so deviations are then left as
        // they were.
        std::vector<PlateSummary> summaries = trial ? trial->summaries() : result.plates;
        for (std::size_t i = 0; i < summaries.size(); ++i) summaries[i].plate = plates[i]->number();
        for (std::size_t i = 0; i < zeroRuns.size(); ++i) summaries[i].zeroDeviation = zeroRuns[i].deviation;
        if (trials)
            trials->finish(result.status);
        else
            writer->finish(result.status, summaries);
    } catch (const std::system_error& e) {
        // keepFailed names where the partial output was kept. An empty name rethrows the original
        // error unchanged.
        const std::string kept = trials ? trials->keepFailed() : writer->keepFailed();
        if (kept.empty()) throw;
        throw ToolError(std::string(e.what()) + "; what was written before is kept in " + kept + ", marked failed");
    }

    if (streams) {
        streams->flush();
        // The closing marker follows the run's status, after the held chunks have been flushed.
        streams->mark(result.status == RunStatus::Complete      ? "run stopped"
                      : result.status == RunStatus::Interrupted ? "run stopped: interrupted"
                                                                : "run stopped: failed");
    }

    std::int64_t total = 0;
    // The total counts every sample captured, from the capture's summaries rather than the
    // trial's.
    for (const auto& plate : result.plates) total += plate.samples;
    const std::string destination = trials ? trials->describeFiles() : output->name();
    // Thrown only after the files are finished and the streams marked, so the message can point at
    // the output already written.
    if (result.status == RunStatus::Failed)
        throw ToolError(result.failure + "; the " + std::to_string(total) + " samples received are in " + destination);
    if (trials) {
        log << trials->closingLine(result.status) << '\n';
    } else if (options.describe) {
        log << (result.status == RunStatus::Interrupted ? "interrupted: " : "") << "recorded " << total
            << (total == 1 ? " sample" : " samples") << " at " << ratesOf(plates)
            << " from " << plates.size() << (plates.size() == 1 ? " plate" : " plates") << " to " << destination
            << '\n';
    }
    // Latency lines are written only when stats were asked for, one per plate.
    if (options.stats)
        for (const Plate* plate : plates) log << latencyLine(*plate) << '\n';
    // Stopped by a signal: the file is whole, and the exit code says how it ended, as a shell's
    // does for a program the signal ended.
    return result.status == RunStatus::Interrupted ? 128 + result.signal : 0;
}

}  // namespace ravurevare::tool
