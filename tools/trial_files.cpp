/*
 * Splits one run into numbered trial files. The constructor checks the later names and opens the
 * first output. begin keeps the run's header, rates, zeroing deviations and clock, then puts a
 * writer behind a TrialGate. add feeds rows through the gate. Each time the gate is done, endTrial
 * finishes that file, and the next one is opened with a new gate and writer. begin must come
 * before add, since add ignores rows while no gate exists.
 */
#include "trial_files.h"

#include <cstdio>
#include <filesystem>

#include "tool_error.h"

namespace ravurevare::tool {

namespace fs = std::filesystem;

// Example: "data/walk.h5" and trial 2 give "-002". The filename "walk.h5" is cut off, leaving
// "data/", so the result is "data/walk-002.h5". "walk" gives "walk-002".
std::string trialFileName(const std::string& output, int trial) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", trial);
    // The folder as the user wrote it (its separators too); the number before the extension.
    const fs::path path(output);
    const std::string fileName = path.filename().string();
    return output.substr(0, output.size() - fileName.size()) + path.stem().string() + number + path.extension().string();
}

TrialFiles::TrialFiles(Plan plan, std::ostream& standardOutput) : plan_(std::move(plan)), standardOutput_(standardOutput) {
    // All of them now, not when the third trial is done: the lab finds out before anyone steps on.
    for (int k = 2; k <= plan_.trials && !plan_.replace; ++k) {
        const std::string name = trialFileName(plan_.output, k);
        std::error_code error;
        if (fs::exists(fs::symlink_status(name, error)))
            throw ToolError(name + " already exists; use --force to replace it");
    }
    open(1);
}

void TrialFiles::open(int trial) {
    trial_ = trial;
    output_ = std::make_unique<RecordingOutput>(trialFileName(plan_.output, trial), plan_.replace, standardOutput_);
}

void TrialFiles::begin(const RecordingHeader& header, const std::vector<double>& rates,
                       const std::vector<ZeroResult>& zeroRuns, const services::Clock& clock) {
    header_ = header;
    rates_ = rates;
    for (const ZeroResult& run : zeroRuns) zeroDeviations_.push_back(run.deviation);
    // Only the clock's address is kept, so the clock must outlive this object: every forwarded row
    // reads its time.
    clock_ = &clock;
    startWriting();
}

void TrialFiles::startWriting() {
    writer_ = std::make_unique<RecordingWriter>(*output_, plan_.format, &header_);
    // The callback captures this and reads writer_ only when it is called, so a gate must not
    // outlive its writer. endTrial and finish reset the gate first.
    gate_ = std::make_unique<TrialGate>(plan_.trigger, plan_.preS, plan_.postS, rates_,
                                        [this](const SampleRow& row) { writer_->add(row, clock_->now()); });
}

void TrialFiles::add(const SampleRow& row) {
    if (!gate_) return;
    gate_->add(row);
    if (!gate_->done()) return;
    endTrial(RunStatus::Complete);
    // After the last trial no file is opened, so gate_ stays null and the check above drops later
    // rows.
    if (done()) return;
    open(trial_ + 1);
    startWriting();
}

void TrialFiles::endTrial(RunStatus status) {
    // Copied so the deviations can be filled in. A run that did not zero leaves zeroDeviations_
    // empty, and nothing is set.
    std::vector<PlateSummary> summaries = gate_->summaries();
    for (std::size_t i = 0; i < summaries.size() && i < zeroDeviations_.size(); ++i)
        summaries[i].zeroDeviation = zeroDeviations_[i];
    gate_.reset();
    writer_->finish(status, summaries);
    // Recorded only after finish, so committed_ counts finished trials; done() compares its size
    // with plan_.trials.
    committed_.push_back(output_->name());
    writer_.reset();
    output_.reset();
}

void TrialFiles::finish(RunStatus status) {
    if (gate_ && gate_->triggered()) {
        endTrial(status);
        return;
    }
    // Waiting for a crossing that never came: its file, holding a header only, goes.
    gate_.reset();
    writer_.reset();
    output_.reset();
}

std::string TrialFiles::keepFailed() noexcept {
    gate_.reset();
    // Empty when no writer exists, as after the last trial or after finish.
    return writer_ ? writer_->keepFailed() : std::string();
}

std::string TrialFiles::describeFiles() const {
    if (committed_.empty()) return "no file (no trial started)";
    if (committed_.size() == 1) return committed_.front();
    return committed_.front() + " to " + committed_.back();
}

std::string TrialFiles::closingLine(RunStatus status) const {
    return std::string(status == RunStatus::Interrupted ? "interrupted: " : "") + "recorded " +
           std::to_string(committed_.size()) + " of " + std::to_string(plan_.trials) + " trials to " + describeFiles();
}

}  // namespace ravurevare::tool
