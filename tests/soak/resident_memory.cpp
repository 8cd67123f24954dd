#include "soak/resident_memory.h"

#include <fstream>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace ravurevare::soak {

std::optional<std::int64_t> residentBytes() {
#if defined(__linux__)
    // statm: total program size, then resident pages.
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    if (!(statm >> size >> resident)) return std::nullopt;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
#else
    return std::nullopt;
#endif
}

}  // namespace ravurevare::soak
