#pragma once
// What the page asks of the plates, handed from the server's threads to the host thread, which
// alone talks to the plates. Bounded: a page that keeps clicking while the plates are busy is
// told to wait instead of piling up work. One recording at a time: from the moment a start is
// accepted until the host thread says that recording is over, another start is refused, so
// two pages (or a double click) never start two recordings racing for one name.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <cstdint>

namespace ravurevare::tool::serve {

struct PlateCommand {
    enum class Kind { Zero, StartRecording, StopRecording };
    Kind kind;
    int plate = 0;  // Zero: the position from 1, or 0 for every plate
};

enum class Queued { Yes, Full, AlreadyRecording };

class CommandQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    Queued push(const PlateCommand& command);
    std::optional<PlateCommand> pop();
    bool empty() const;
    // Host thread: the recording last started has ended, or never began.
    void recordingOver();

private:
    mutable std::mutex mutex_;
    std::deque<PlateCommand> commands_;
    bool recording_ = false;  // a start was accepted and its recording is not over
};

// The description of the plates and recordings the page shows beside the forces, written by the
// host thread as a whole JSON text and read by the server's threads; its version tells the
// streams when to say it changed.
class SharedState {
public:
    void set(std::string json);
    std::string json() const;
    std::uint64_t version() const;

private:
    mutable std::mutex mutex_;
    std::string json_ = "{}";
    std::uint64_t version_ = 0;
};

}  // namespace ravurevare::tool::serve
