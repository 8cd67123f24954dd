#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "commands.h"
#include "kept_zeros.h"
#include "latency_text.h"
#include "plate_runs.h"
#include "recording_output.h"
#include "stop_signals.h"
#include "text_output.h"
#include "tool_error.h"
#include "tool_version.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ravurevare::tool {

namespace {

std::string hostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
#endif
}


std::array<std::int32_t, 3> storedZero(ZEL_HID_PlateDevice& plate) {
    const auto zero = plate.get_Zero(false);
    return {zero[zero.lbound()], zero[zero.lbound() + 1], zero[zero.lbound() + 2]};
}

PlateDescription describe(ZEL_HID_PlateDevice& plate, const std::array<std::int32_t, 3>& zero, std::string source) {
    PlateDescription d;
    d.serialNumber = plate.get_SerialNumber();
    d.path = plate.get_DevicePathName();
    d.firmware = std::to_string(plate.get_FirmwareVersionMajor()) + "." + std::to_string(plate.get_FirmwareVersionMinor());
    d.calibration = plate.get_CalibMat();
    const auto stored = plate.get_Zero(false);
    for (std::size_t c = 0; c < 4; ++c) d.storedZero[c] = stored[stored.lbound() + static_cast<std::int32_t>(c)];
    d.zeroUsed = zero;
    d.zeroSource = std::move(source);
    d.excitationVolts = plate.get_AD_VExcitation(false);
    d.turboMode = plate.get_AD_TurboMode(false);
    d.decimation = plate.get_AD_Decimation(false);
    d.rateHz = plate.get_AD_Frequency(false);
    d.threeDbHz = plate.get_AD_3DBFrequency(false);
    return d;
}

std::array<std::int32_t, 3> rounded(const std::array<double, 3>& average) {
    return {static_cast<std::int32_t>(std::lround(average[0])), static_cast<std::int32_t>(std::lround(average[1])),
            static_cast<std::int32_t>(std::lround(average[2]))};
}

}  // namespace

int runRecord(PlateRig& rig, const RecordOptions& options, std::ostream& out, std::ostream& log,
              TerminalProgress& progress) {
    StopSignals stop;
    // Opened first: a file that cannot be written should not cost a zeroing run.
    RecordingOutput output(options.output, options.force, out);
    if (!options.describe) output.setFlushInterval(services::millis(100));
    const auto format = makeRecordingFormat(options.format);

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
            zeros.push_back(rounded(run.average));
            zeroSources.push_back("zeroed now: " + std::to_string(options.zeroSamples) + " samples at " +
                                  number(plates.front()->get_AD_Frequency(false)) + " Hz");
        }
    } else {
        const KeptZeros kept;
        for (const auto& plate : plates) {
            if (const auto zero = kept.find(plate->get_SerialNumber())) {
                zeros.push_back(zero->counts);
                zeroSources.push_back("kept by ravurevare zero at " + zero->when);
            } else {
                zeros.push_back(storedZero(*plate));
                zeroSources.push_back("stored in the plate");
            }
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

    std::int64_t statusOffset = -1;
    if (options.describe) {
        RecordingHeader header{kToolVersion, utcNow(), hostName(), {}};
        for (std::size_t i = 0; i < plates.size(); ++i) header.plates.push_back(describe(*plates[i], zeros[i], zeroSources[i]));
        const std::string text = format->header(header);
        statusOffset = output.written() + static_cast<std::int64_t>(text.find(format->status(RunStatus::Recording)));
        output.write(text);
    } else {
        output.write(format->columns());
    }
    // At once, so that a full disk or a closed pipe ends the run before it starts.
    output.flush();

    std::string row;
    const auto sink = [&](const SampleRow& sample) {
        row.clear();
        format->appendRow(sample, row);
        output.write(row);
        output.flushWhenDue(rig.clock().now());
    };
    const CaptureLimits limits{options.samples, static_cast<services::Micros>(std::llround(options.durationS * 1e6))};
    const CaptureResult result = capturePlates(rig, plates, zeros, limits, stop, sink, progress);

    if (options.describe) {
        std::vector<PlateSummary> summaries = result.plates;
        for (std::size_t i = 0; i < zeroRuns.size(); ++i) summaries[i].zeroDeviation = zeroRuns[i].deviation;
        output.write(format->summary(result.status, summaries));
        output.rewrite(statusOffset, format->status(result.status));
    }
    output.commit();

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
    // Stopped by a signal before the asked length: the file is whole, but shorter than asked.
    const bool limited = options.samples > 0 || options.durationS > 0;
    return result.status == RunStatus::Interrupted && limited ? 128 + result.signal : 0;
}

}  // namespace ravurevare::tool
