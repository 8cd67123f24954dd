#pragma once
// What the page asks of the plates, handed from the server's threads to the host thread, which
// alone talks to the plates. Bounded: a page that keeps clicking while the plates are busy is
// told to wait instead of piling up work.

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

class CommandQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    // False when the queue is full.
    bool push(const PlateCommand& command);
    std::optional<PlateCommand> pop();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::deque<PlateCommand> commands_;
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
