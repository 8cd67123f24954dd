#pragma once
// The plate's USB frame counter: 11 bits, one count per millisecond of bus time.

#include <cstdint>

namespace ravurevare::sim::usb {

inline constexpr std::int64_t kFramePeriod = 1000;  // microseconds
inline constexpr std::int64_t kFrameCount = 2048;

constexpr std::uint16_t frameAt(std::int64_t now, std::uint16_t frameAtStart) {
    return static_cast<std::uint16_t>((frameAtStart + now / kFramePeriod) % kFrameCount);
}

// The next time, at or after `now`, at which the counter turns to `frame`; only the low 11 bits
// of `frame` are compared, as the counter has no more. A frame that has already begun when
// `now` falls inside it comes round again 2048 ms later.
constexpr std::int64_t nextStartOf(std::uint16_t frame, std::int64_t now,
                                   std::uint16_t frameAtStart) {
    const std::int64_t boundary = (now + kFramePeriod - 1) / kFramePeriod;  // in frames
    const std::int64_t counter = (frameAtStart + boundary) % kFrameCount;
    const std::int64_t wait = ((frame % kFrameCount) - counter + kFrameCount) % kFrameCount;
    return (boundary + wait) * kFramePeriod;
}

}  // namespace ravurevare::sim::usb
