#pragma once
// The process's resident memory, for the soaks' check that a long run does not grow.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ravurevare::soak {

// AddressSanitizer keeps freed memory in quarantine, so the resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryTellsLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentMemoryTellsLeaks = false;
#else
inline constexpr bool kResidentMemoryTellsLeaks = true;
#endif
#else
inline constexpr bool kResidentMemoryTellsLeaks = true;
#endif

// Bytes of this process's anonymous memory in memory now (not the pages of its program and
// libraries); nothing where the system does not tell (only Linux does here).
std::optional<std::int64_t> residentBytes();

// Gives the allocator's free pages back to the system (where the C library can), so that what
// is resident afterwards is what the process holds, not what it held at its busiest.
void releaseFreeMemory();

// Prints one memory sample of a soak on standard output: the virtual time it was taken at
// (microseconds) and the resident bytes. The long soaks' hourly line.
void printMemorySample(std::int64_t virtualMicros, std::int64_t bytes);

// The soaks' check at each sample: when the newest of `samples` lies more than `bound` bytes
// above the one at `baseline`, the violation's text (nothing before the baseline was taken).
std::optional<std::string> memoryGrowthPast(const std::vector<std::int64_t>& samples, std::size_t baseline,
                                            std::int64_t bound);

// The samples as a soak's summary lists them, a line ending in a newline; nothing for none.
void describeMemorySamples(std::ostream& out, const std::vector<std::int64_t>& samples);

}  // namespace ravurevare::soak
