#pragma once
// One line per plate with its latency figures, as `record --stats` prints them.

#include <string>

#include "ravurevare/plate.hpp"

namespace ravurevare::tool {

// "latency plate 1: SIM0001 reports=... p50_us=... p99_us=... max_us=... passes=... most_per_pass=..."
std::string latencyLine(const Plate& plate);

}  // namespace ravurevare::tool
