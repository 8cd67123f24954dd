#pragma once
// `record --trigger ... --trials N`: up to N triggered trials of one run, each in a file of its
// own numbered before the extension (`walk.h5` gives `walk-001.h5`, `walk-002.h5`, …). Each
// file is written like a single recording (its own part file, created exclusively, renamed into
// place without replacing a file unless asked), with the run's header and a summary of its own
// trial. A trial ends as a single triggered one does (see trial_gate.h); the next one waits for
// a new crossing, with its own pre-trigger ring.
//
// Every name is checked before the plates are zeroed, and the first trial's file is created
// then too, so that a name that cannot be written costs no zeroing run; each next file is
// created as the trial before it is committed. When the run ends (Ctrl-C, a failed plate,
// --duration), the trial in progress is kept with the run's status; a trial that never started
// leaves no file.

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plate_runs.h"
#include "recording_format.h"
#include "recording_output.h"
#include "recording_writer.h"
#include "services/clock.h"
#include "trial_gate.h"

namespace ravurevare::tool {

inline constexpr int kMostTrials = 999;  // three digits: the files sort in their order

// "walk.h5", 2 -> "walk-002.h5"; a name without an extension gets the number at its end.
std::string trialFileName(const std::string& output, int trial);

class TrialFiles {
public:
    struct Plan {
        std::string output;  // the run's name, numbered per trial
        int trials = 1;
        bool replace = false;
        SampleFormat format = SampleFormat::Csv;
        Trigger trigger;
        double preS = 0.5;
        double postS = 3;
    };

    // Throws ToolError when a trial's name is taken (unless `replace`) or is not a file's.
    TrialFiles(Plan plan, std::ostream& standardOutput);

    // Starts waiting for the first trial, once the run is described. `rates` per plate (Hz);
    // the zeroing runs' deviations go into each trial's summary (none when the run did not zero).
    void begin(const RecordingHeader& header, const std::vector<double>& rates, const std::vector<ZeroResult>& zeroRuns,
               const services::Clock& clock);
    void add(const SampleRow& row);
    // Every trial is recorded.
    bool done() const { return committed_.size() == static_cast<std::size_t>(plan_.trials); }

    // The run ended: keeps the trial in progress with `status`, drops a file still waiting.
    void finish(RunStatus status);
    // After a write error: keeps what the trial in progress wrote, marked failed; returns where
    // it is (empty when there is nothing).
    std::string keepFailed() noexcept;

    // "walk-001.h5 to walk-003.h5", "walk-001.h5", or "no file (no trial started)".
    std::string describeFiles() const;
    // "recorded 2 of 3 trials to walk-001.h5 to walk-002.h5", "interrupted: " before it when so.
    std::string closingLine(RunStatus status) const;

private:
    void open(int trial);
    void startWriting();
    void endTrial(RunStatus status);

    Plan plan_;
    std::ostream& standardOutput_;
    RecordingHeader header_;
    std::vector<double> rates_;
    std::vector<std::array<double, 3>> zeroDeviations_;
    const services::Clock* clock_ = nullptr;
    int trial_ = 0;  // the trial in progress or awaited, from 1
    std::unique_ptr<RecordingOutput> output_;
    std::unique_ptr<RecordingWriter> writer_;
    std::unique_ptr<TrialGate> gate_;
    std::vector<std::string> committed_;
};

}  // namespace ravurevare::tool
