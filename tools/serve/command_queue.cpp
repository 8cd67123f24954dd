/*
 * Holds a bounded, mutex-guarded queue of page commands, with a flag that admits one recording
 * start at a time. Beside it sits a mutex-guarded JSON text whose version rises on every set.
 */
#include "command_queue.h"

namespace ravurevare::tool::serve {

Queued CommandQueue::push(const PlateCommand& command) {
    const std::lock_guard lock(mutex_);
    // Full is checked first, so a refused start never sets the recording flag.
    if (commands_.size() >= kCapacity) return Queued::Full;
    if (command.kind == PlateCommand::Kind::StartRecording) {
        if (recording_) return Queued::AlreadyRecording;
        recording_ = true;
    }
    commands_.push_back(command);
    return Queued::Yes;
}

void CommandQueue::recordingOver() {
    const std::lock_guard lock(mutex_);
    recording_ = false;
}

std::optional<PlateCommand> CommandQueue::pop() {
    const std::lock_guard lock(mutex_);
    // An empty queue gives nullopt at once; otherwise the front is copied out before it is
    // removed.
    if (commands_.empty()) return std::nullopt;
    const PlateCommand command = commands_.front();
    commands_.pop_front();
    return command;
}

bool CommandQueue::empty() const {
    const std::lock_guard lock(mutex_);
    return commands_.empty();
}

void SharedState::set(std::string json) {
    const std::lock_guard lock(mutex_);
    json_ = std::move(json);
    // The version rises even when the new text equals the old.
    ++version_;
}

std::string SharedState::json() const {
    const std::lock_guard lock(mutex_);
    return json_;
}

std::uint64_t SharedState::version() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

}  // namespace ravurevare::tool::serve
