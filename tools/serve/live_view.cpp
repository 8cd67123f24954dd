/*
 * Drives the plates on the host thread for the live view. It captures in a loop from every plate
 * without a problem, sending each row into per-plate batches, counters, the recording in progress
 * and the streams. A timer on the session loop fires while the session waits: it moves the batches
 * into LatestData, takes page commands from the CommandQueue, notices unplugged plates and
 * refreshes status. An accepted command sets endCapture_, which ends the running capture; run then
 * carries out the commands between captures and publishes the JSON state. A recording starts
 * between captures, takes the rows of the next capture and is finished when that capture ends.
 */
#include "live_view.h"

#include <algorithm>
#include <sstream>

#include "json_writer.h"
#include "kept_zeros.h"
#include "plate_text.h"
#include "text_output.h"
#include "tool_version.h"

namespace ravurevare::tool::serve {

namespace {

// Batches a few times a second: each page message carries a tenth of a second of samples.
constexpr std::int32_t kPublishIntervalMs = 100;
// Samples each zeroing run takes, passed to zeroPlates.
constexpr std::int32_t kZeroSamples = 100;
// Temperatures change slowly: the status is read afresh this often, in the middle of a capture.
constexpr services::Micros kStatusInterval = services::millis(10000);
// With no plate left, how often the host thread looks at the queue.
constexpr services::Micros kIdleWait = services::millis(200);

// Example: 1 gives "1 plate" and 3 gives "3 plates".
std::string plural(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Recording leaves the switch and gets the last return, so every value of the enum has a name.
const char* statusName(RunStatus status) {
    switch (status) {
        case RunStatus::Complete: return "complete";
        case RunStatus::Interrupted: return "interrupted";
        case RunStatus::Failed: return "failed";
        case RunStatus::Recording: break;
    }
    return "recording";
}

}  // namespace

LiveView::LiveView(ToolSession& session, const std::vector<Plate*>& plates, LiveViewParts parts,
                   TerminalProgress& progress)
    : session_(session), parts_(parts), progress_(progress), pending_(plates.size()) {
    const KeptZeros kept;
    for (Plate* plate : plates) {
        ShownPlate shown;
        shown.plate = plate;
        // Each plate starts with the zero KeptZeros gives for it, and with the text saying where
        // that zero came from.
        std::tie(shown.zero, shown.zeroSource) = kept.zeroFor(*plate);
        plates_.push_back(std::move(shown));
    }
    // The session runs its loop whenever it waits (reading, zeroing): the tick comes then.
    timer_ = session_.loop().createTimer([this] { onTick(); });
    timer_->setInterval(kPublishIntervalMs);
    timer_->setEnabled(true);
}

LiveView::~LiveView() = default;

void LiveView::run(const StopSignals& stop) {
    // Status and state are published before the first capture, so a page sees the plates at once.
    session_.plateLoaded();
    readStatus();
    publishState();
    while (stop.received() == 0) {
        capture(stop);
        noteRemovals();
        // Taken out by exchange because zeroing runs the loop, whose ticks may queue new actions.
        // Those must land in actions_ for the next round, not in the list being walked.
        const auto actions = std::exchange(actions_, {});
        for (const auto& action : actions)
            if (stop.received() == 0) carryOut(action, stop);
        // Status is read again only after actions; otherwise the tick's timed refresh covers it.
        if (!actions.empty()) readStatus();
        publishState();
    }
}

// Runs on the host thread whenever its loop runs, during captures and zeroing runs alike.
void LiveView::onTick() {
    // Rows gathered since the last tick go out on every tick.
    publishData();
    takeCommands();
    noteRemovals();
    // lastStatus_ is set by readStatus, so a refresh from run also restarts this interval.
    if (session_.clock().now() - lastStatus_ >= kStatusInterval) {
        readStatus();
        publishState();
    }
}

void LiveView::takeCommands() {
    while (const auto command = parts_.commands.pop()) {
        using Kind = PlateCommand::Kind;
        // A recording is one capture: only its own stop may end it.
        if (recording_ && command->kind != Kind::StopRecording) {
            // Zeros and starts during a recording are refused with a message, not queued.
            message_ = command->kind == Kind::Zero ? "stop the recording before zeroing" : "already recording";
            publishState();
            continue;
        }
        // A stop with no recording running is dropped without a message.
        if (!recording_ && command->kind == Kind::StopRecording) continue;
        if (alreadyAsked(*command)) continue;
        // Each accepted command ends the running capture at its next endWhen check.
        actions_.push_back(*command);
        endCapture_ = true;
    }
}

bool LiveView::alreadyAsked(const PlateCommand& command) const {
    // Position 0 means every plate. While plate 2 is being zeroed, a Zero for 2 is a duplicate but
    // a Zero for all is not; a pending Zero for all covers a Zero for any plate.
    const auto covers = [&](int position) { return position == 0 || position == command.plate; };
    if (command.kind == PlateCommand::Kind::Zero && zeroing_ && covers(*zeroing_)) return true;
    return std::any_of(actions_.begin(), actions_.end(), [&](const PlateCommand& pending) {
        // Any other kind is a duplicate when a pending command has the same kind.
        return pending.kind == command.kind && (command.kind != PlateCommand::Kind::Zero || covers(pending.plate));
    });
}

void LiveView::capture(const StopSignals& stop) {
    // captured_ maps a row's position, counted from 1 in capture order, to its index in plates_.
    // With plates_[0] removed, position 1 is plates_[1].
    captured_.clear();
    std::vector<Plate*> chosen;
    for (std::size_t i = 0; i < plates_.size(); ++i) {
        if (!plates_[i].problem.empty()) continue;
        captured_.push_back(i);
        chosen.push_back(plates_[i].plate);
        // Each plate gets its current zero before every capture, so a new zero applies from the
        // next capture on.
        plates_[i].plate->useZero(plates_[i].zero);
    }
    // Actions queued by ticks during the last round's zeroing end this capture at once.
    endCapture_ = !actions_.empty();
    if (chosen.empty()) {
        waitIdle(stop);
        return;
    }

    CaptureLimits limits;
    limits.endWhen = [this] { return endCapture_; };
    const auto sink = [this](const SampleRow& row) {
        const std::size_t index = captured_[static_cast<std::size_t>(row.position - 1)];
        pending_[index].push_back(row.forces);
        if (row.gap) ++plates_[index].counters.gaps;
        if (row.clipped) ++plates_[index].counters.clipped;
        // The recording gets every row of the capture, before the streams do.
        if (recording_) recording_->writer->add(row, session_.clock().now());
        if (parts_.streams) parts_.streams->publish(index, row);
    };
    if (parts_.streams) parts_.streams->newRun();
    try {
        const CaptureResult result = capturePlates(session_, chosen, limits, stop, sink, progress_);
        if (parts_.streams) {
            parts_.streams->flush();
            parts_.streams->mark("run stopped");
        }
        // A plate that failed ends the capture; the next one goes on with the plates left.
        if (!result.failure.empty()) message_ = result.failure;
        // The recording ends with its capture, taking that capture's own status and summaries.
        if (recording_) endRecording(result.status, result.plates);
    } catch (const std::exception& e) {
        // A recording that cannot be written; its unfinished file is removed.
        if (recording_) {
            message_ = "recording " + recording_->path.filename().string() + " failed: " + e.what();
            recording_.reset();
            // Releases the queue's one-recording flag so that a new start can be accepted.
            parts_.commands.recordingOver();
        } else {
            // Plates that refuse to start are tried again, but not in a tight loop.
            message_ = e.what();
            waitIdle(stop);
        }
    }
    // Sends the rows the last tick did not.
    publishData();
}

void LiveView::waitIdle(const StopSignals& stop) {
    // Runs the loop, so ticks still come, until a stop, a command or kIdleWait passes.
    session_.loop().runUntil([&] { return stop.received() != 0 || endCapture_; }, session_.clock().now() + kIdleWait);
}

void LiveView::carryOut(const PlateCommand& command, const StopSignals& stop) {
    try {
        switch (command.kind) {
            case PlateCommand::Kind::Zero: zero(command.plate, stop); break;
            case PlateCommand::Kind::StartRecording: startRecording(); break;
            case PlateCommand::Kind::StopRecording: break;  // the capture that was the recording has ended
        }
    } catch (const std::exception& e) {
        message_ = e.what();
        // A start that throws must release the queue's flag, or every later start would be refused
        // as already recording.
        if (command.kind == PlateCommand::Kind::StartRecording) parts_.commands.recordingOver();
    }
}

void LiveView::zero(int number, const StopSignals& stop) {
    std::vector<ShownPlate*> chosen;
    std::vector<Plate*> plates;
    // Number 0 picks every plate without a problem; any other number picks the plate whose
    // number() matches.
    for (auto& shown : plates_)
        if (shown.problem.empty() && (number == 0 || shown.plate->number() == number)) {
            chosen.push_back(&shown);
            plates.push_back(shown.plate);
        }
    if (chosen.empty()) {
        message_ = "no plate " + std::to_string(number) + " to zero";
        return;
    }
    zeroing_ = number;
    // Clears zeroing_ on every way out, a throw from zeroPlates included, so later Zero commands
    // are no longer taken for duplicates.
    struct Done {
        std::optional<int>& zeroing;
        ~Done() { zeroing.reset(); }
    } done{zeroing_};
    const auto runs = zeroPlates(session_, plates, kZeroSamples, stop, progress_);
    const KeptZeros kept;
    const std::string when = utcNow();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Results are matched to plates by position in the vector passed to zeroPlates.
        chosen[i]->zero = runs[i].zero();
        chosen[i]->zeroSource = "zeroed in the live view at " + when;
        // Kept under the plate's serial number, together with the time it was taken.
        kept.keep(chosen[i]->plate->identity().serialNumber, {chosen[i]->zero, when});
    }
    message_ = number == 0 ? "zeroed " + plural(chosen.size(), "plate", "plates") : "zeroed plate " + std::to_string(number);
    // The mark drops "zeroed ", giving "zero taken: 3 plates" or "zero taken: plate 2".
    if (parts_.streams) parts_.streams->mark("zero taken: " + message_.substr(std::string("zeroed ").size()));
}

void LiveView::startRecording() {
    const std::string started = utcNow();
    Recording recording;
    // The file name comes from the start time.
    recording.path = parts_.recordings.newPath(started);
    // Never standard output: the name is always a file's.
    static std::ostringstream unused;
    recording.output = std::make_unique<RecordingOutput>(recording.path.string(), false, unused);
    RecordingHeader header{kToolVersion, started, hostName(), {}};
    for (const auto& shown : plates_)
        if (shown.problem.empty()) header.plates.push_back(describePlate(*shown.plate, shown.zero, shown.zeroSource));
    // The writer's constructor puts out the header at once, so a write error throws here and
    // carryOut reports it.
    recording.writer = std::make_unique<RecordingWriter>(*recording.output, SampleFormat::Csv, &header);
    message_ = "recording to " + recording.path.filename().string();
    // Set last, so that if anything above throws, no recording is left running.
    recording_ = std::move(recording);
}

void LiveView::endRecording(RunStatus status, const std::vector<PlateSummary>& plates) {
    // Moved out and cleared before finish, so the recording and the queue's flag are released even
    // if finish throws.
    Recording recording = std::move(*recording_);
    recording_.reset();
    parts_.commands.recordingOver();
    recording.writer->finish(status, plates);
    std::int64_t samples = 0;
    // Example: two plates of 500 samples each give "recorded 1000 samples to" and the file name.
    for (const auto& plate : plates) samples += plate.samples;
    parts_.recordings.add(recording.path, statusName(status), samples);
    message_ = "recorded " + std::to_string(samples) + " samples to " + recording.path.filename().string();
}

// A plate that was unplugged is left out of the next capture; the others go on.
void LiveView::noteRemovals() {
    bool changed = false;
    for (auto& shown : plates_) {
        // A plate with a problem is never looked at again, so a removal lasts for the rest of the
        // run.
        if (!shown.problem.empty() || shown.plate->present()) continue;
        shown.problem = "removed";
        changed = true;
    }
    if (changed) publishState();
}

void LiveView::readStatus() {
    lastStatus_ = session_.clock().now();
    for (auto& shown : plates_) {
        if (!shown.problem.empty()) continue;
        // A plate that does not answer now keeps its last status; its failure shows elsewhere.
        try {
            JsonWriter json;
            statusJson(json, *shown.plate);
            shown.statusJson = json.text();
        } catch (const Error&) {
        }
    }
}

void LiveView::publishData() {
    std::vector<PlateCounters> counters;
    for (const auto& plate : plates_) counters.push_back(plate.counters);
    parts_.data.append(pending_, counters);
    // Cleared after the append, so each sample is handed on exactly once.
    for (auto& samples : pending_) samples.clear();
}

void LiveView::publishState() {
    JsonWriter json;
    json.beginObject().key("version").string(kToolVersion).key("plates").beginArray();
    for (const auto& shown : plates_) {
        const PlateIdentity identity = shown.plate->identity();
        json.beginObject().key("position").integer(identity.number).key("serial_number").string(identity.serialNumber);
        json.key("firmware").string(firmwareOf(identity)).key("path").string(identity.path);
        // zero_counts is the zero the plate is currently captured with.
        json.key("rate_hz").number(static_cast<float>(shown.plate->settings().rateHz)).key("zero_counts").numbers(shown.zero);
        json.key("zero_source").string(shown.zeroSource).key("problem").string(shown.problem);
        // statusJson is already JSON text, so it goes in unquoted.
        json.key("status").raw(shown.statusJson).endObject();
    }
    json.endArray().key("recording");
    // recording holds the file name while one runs, and null otherwise.
    if (recording_)
        json.string(recording_->path.filename().string());
    else
        json.null();
    json.key("recordings").beginArray();
    for (const auto& entry : parts_.recordings.entries()) {
        json.beginObject().key("id").integer(entry.id).key("name").string(entry.path.filename().string());
        json.key("status").string(entry.status).key("samples").integer(entry.samples).endObject();
    }
    // message_ stays in the state until something replaces it.
    json.endArray().key("message").string(message_).endObject();
    parts_.state.set(json.text());
}

}  // namespace ravurevare::tool::serve
