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

namespace ravurevare::tool {

int runRecord(PlateRig& rig, const RecordOptions& options, std::ostream& out, std::ostream& log,
              TerminalProgress& progress) {
    StopSignals stop;
    // Opened first: a file that cannot be written should not cost a zeroing run.
    RecordingOutput output(options.output, options.force, out);
    if (!options.describe) output.setFlushInterval(services::millis(100));

    const auto plates = rig.openPlates(options.choice, progress);
    RateRestorer rates(plates, options.store);

    std::vector<std::array<std::int32_t, 3>> zeros;
    std::vector<std::string> zeroSources;
    std::vector<ZeroRun> zeroRuns;
    if (options.zero) {
        const double zeroRate = options.zeroRateHz > 0 ? options.zeroRateHz : options.rateHz;
        setRate(plates, zeroRate);
        zeroRuns = zeroPlates(rig, plates, options.zeroSamples, stop, progress);
        for (const auto& run : zeroRuns) {
            zeros.push_back(zeroCounts(run));
            zeroSources.push_back("zeroed now: " + std::to_string(options.zeroSamples) + " samples at " +
                                  number(plates.front()->get_AD_Frequency(false)) + " Hz");
        }
    } else {
        const KeptZeros kept;
        for (const auto& plate : plates) {
            auto [zero, source] = kept.zeroFor(*plate);
            zeros.push_back(zero);
            zeroSources.push_back(std::move(source));
        }
    }
    setRate(plates, options.rateHz);
    if (options.store && options.zero)
        for (std::size_t i = 0; i < plates.size(); ++i) {
            BoundedArray<std::int32_t> zero = plates[i]->get_Zero(false);
            for (std::int32_t c = 0; c < 3; ++c) zero[zero.lbound() + c] = zeros[i][static_cast<std::size_t>(c)];
            plates[i]->put_Zero(false, zero);
        }
    rig.plateLoaded();

    std::vector<PlateDescription> described;
    for (std::size_t i = 0; i < plates.size(); ++i) described.push_back(describePlate(*plates[i], zeros[i], zeroSources[i]));
    std::optional<RecordingHeader> header;
    if (options.describe) {
        header = RecordingHeader{kToolVersion, utcNow(), hostName(), described};
        header->meta = options.meta;
    }
    RecordingWriter writer(output, options.format, header ? &*header : nullptr);

    std::optional<PlateStreams> streams;
    if (options.lsl.publish) {
        streams.emplace(options.lsl, described, rig.clock(), log);
        if (options.lsl.waitS > 0 && !streams->waitForInlets(options.lsl.waitS))
            log << "not every stream has an inlet after " << number(options.lsl.waitS) << " s; starting\n";
    }
    std::optional<TrialGate> trial;
    if (options.trigger) {
        std::vector<double> rates;
        for (const auto& plate : plates) rates.push_back(plate->get_AD_Frequency(false));
        trial.emplace(*options.trigger, options.preS, options.postS, rates,
                      [&](const SampleRow& row) { writer.add(row, rig.clock().now()); });
    }
    const auto sink = [&](const SampleRow& sample) {
        if (trial)
            trial->add(sample);
        else
            writer.add(sample, rig.clock().now());
        // The streams go on whether or not a trial is being kept.
        if (streams) streams->publish(static_cast<std::size_t>(sample.plate - 1), sample);
    };
    CaptureLimits limits;
    if (trial) limits.endWhen = [&] { return trial->done(); };
    limits.samples = options.samples;
    limits.durationS = options.durationS;
    CaptureResult result;
    try {
        result = capturePlates(rig, plates, zeros, limits, stop, sink, progress);
        std::vector<PlateSummary> summaries = trial ? trial->summaries() : result.plates;
        for (std::size_t i = 0; i < zeroRuns.size(); ++i) summaries[i].zeroDeviation = zeroRuns[i].deviation;
        writer.finish(result.status, summaries);
    } catch (const std::system_error& e) {
        const std::string kept = writer.keepFailed();
        if (kept.empty()) throw;
        throw ToolError(std::string(e.what()) + "; what was written before is kept in " + kept + ", marked failed");
    }

    if (streams) {
        streams->flush();
        streams->mark(result.status == RunStatus::Complete      ? "run stopped"
                      : result.status == RunStatus::Interrupted ? "run stopped: interrupted"
                                                                : "run stopped: failed");
    }

    std::int64_t total = 0;
    for (const auto& plate : result.plates) total += plate.samples;
    if (result.status == RunStatus::Failed)
        throw ToolError(result.failure + "; the " + std::to_string(total) + " samples received are in " + output.name());
    if (options.describe) {
        log << (result.status == RunStatus::Interrupted ? "interrupted: " : "") << "recorded " << total
            << (total == 1 ? " sample" : " samples") << " at " << number(plates.front()->get_AD_Frequency(false))
            << " Hz from " << plates.size() << (plates.size() == 1 ? " plate" : " plates") << " to " << output.name()
            << '\n';
    }
    if (options.stats)
        for (std::size_t i = 0; i < plates.size(); ++i) log << latencyLine(static_cast<int>(i + 1), *plates[i]) << '\n';
    // Stopped by a signal: the file is whole, and the exit code says how it ended, as a shell's
    // does for a program the signal ended.
    return result.status == RunStatus::Interrupted ? 128 + result.signal : 0;
}

}  // namespace ravurevare::tool
