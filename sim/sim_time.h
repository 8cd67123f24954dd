#pragma once
// Time in the simulation: microseconds on the clock that drives it.

#include <cstdint>
#include <limits>

namespace ravurevare::sim {

using Micros = std::int64_t;
// The time of a report or frame that will not come.
inline constexpr Micros kNever = std::numeric_limits<Micros>::max();

}  // namespace ravurevare::sim
