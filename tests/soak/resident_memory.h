#pragma once
// The process's resident memory, for the soak's check that a long run does not grow.

#include <cstdint>
#include <optional>

namespace ravurevare::soak {

// Bytes of this process's anonymous memory in memory now (not the pages of its program and
// libraries); nothing where the system does not tell (only Linux does here).
std::optional<std::int64_t> residentBytes();

// Gives the allocator's free pages back to the system (where the C library can), so that what
// is resident afterwards is what the process holds, not what it held at its busiest.
void releaseFreeMemory();

}  // namespace ravurevare::soak
