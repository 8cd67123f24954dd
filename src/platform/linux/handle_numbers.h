#pragma once
// The numbers of the Linux backend's handles (files and events share them, as the system's
// handles do). A closed handle's number is handed out again, the longest closed first: a run of
// any length with plates plugged and opened again never runs out of numbers, a number is never
// given twice while it is in use, and a stale handle stays unused for as long as can be. The
// numbers look like the system's, multiples of 4 from 0x100, and all of them fit a Handle.

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/system_calls.h"

namespace ravurevare::platform {

class HandleNumbers {
public:
    // As many as fit a Handle.
    static constexpr std::size_t kMostNumbers = (0x7FFF'FFFF - 0x100) / 4 + 1;

    explicit HandleNumbers(std::size_t capacity = kMostNumbers);

    // A number not in use; nothing while `capacity` numbers are.
    std::optional<Handle> take();
    // Gives back a number that take() handed out and that is in use; the caller gives each back once.
    void release(Handle number);
    std::size_t inUse() const { return issued_ - released_.size(); }

private:
    std::size_t capacity_;
    std::size_t issued_ = 0;  // numbers handed out at least once: the first `issued_` of the series
    std::deque<Handle> released_;
};

}  // namespace ravurevare::platform
