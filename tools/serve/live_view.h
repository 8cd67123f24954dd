#pragma once
// The host thread's side of `serve`: it alone talks to the plates. It captures from every plate
// that is still there, hands the forces to the streams in batches a few times a second, and
// carries out what the page asked (zero, start and stop a recording) between captures: a
// capture ends when a command needs the plates, the command runs, and a new capture starts.
// A recording is one capture, written by the same writer as `record`'s.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_queue.h"
#include "latest_data.h"
#include "tool_session.h"
#include "plate_streams.h"
#include "plate_runs.h"
#include "recording_list.h"
#include "recording_output.h"
#include "recording_writer.h"
#include "stop_signals.h"

namespace ravurevare::tool::serve {

struct LiveViewParts {
    LatestData& data;
    SharedState& state;
    CommandQueue& commands;
    RecordingList& recordings;
    PlateStreams* streams = nullptr;  // the plates on the Lab Streaming Layer, in order, if asked
};

class LiveView {
public:
    LiveView(ToolSession& session, const std::vector<Plate*>& plates, LiveViewParts parts, TerminalProgress& progress);
    ~LiveView();

    // Runs until a stop signal; a recording then in progress ends as interrupted.
    void run(const StopSignals& stop);

private:
    struct ShownPlate {
        Plate* plate = nullptr;
        std::array<std::int32_t, 3> zero{};
        std::string zeroSource;
        std::string statusJson = "null";
        std::string problem;  // why it is no longer captured
        PlateCounters counters;
    };
    struct Recording {
        std::filesystem::path path;
        std::unique_ptr<RecordingOutput> output;
        std::unique_ptr<RecordingWriter> writer;
    };

    void onTick();
    void takeCommands();
    // Already pending or under way: a double click or a flood of clicks makes one run.
    bool alreadyAsked(const PlateCommand& command) const;
    void capture(const StopSignals& stop);
    // Lets the host thread's loop run a while (the page's commands come in on its tick).
    void waitIdle(const StopSignals& stop);
    void carryOut(const PlateCommand& command, const StopSignals& stop);
    void zero(int number, const StopSignals& stop);
    void startRecording();
    void endRecording(RunStatus status, const std::vector<PlateSummary>& plates);
    void noteRemovals();
    void readStatus();
    void publishData();
    void publishState();

    ToolSession& session_;
    LiveViewParts parts_;
    TerminalProgress& progress_;
    std::vector<ShownPlate> plates_;
    std::vector<std::size_t> captured_;  // indices into plates_ of the running capture
    std::vector<std::vector<Forces>> pending_;
    std::vector<PlateCommand> actions_;  // taken from the queue, waiting for the capture to end
    std::optional<int> zeroing_;         // the plate number being zeroed now (0: every plate)
    bool endCapture_ = false;
    std::optional<Recording> recording_;
    std::string message_;
    services::Micros lastStatus_ = 0;
    std::unique_ptr<services::Timer> timer_;
};

}  // namespace ravurevare::tool::serve
