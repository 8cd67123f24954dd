#include "soak/resident_memory.h"

#include <cstdio>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravurevare::soak {

std::optional<std::int64_t> residentBytes() {
#if defined(__linux__)
    // RssAnon: the anonymous memory in memory (heap, stacks, mappings of data), which is what a
    // leak grows. The whole resident set also counts the pages of the program and its libraries
    // that the run has touched, which grow for a while as rarer paths first run.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::int64_t kib = 0;
    while (status >> key) {
        if (key == "RssAnon:" && status >> kib) return kib * 1024;
        status.ignore(1 << 10, '\n');
    }
#endif
    return std::nullopt;
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::optional<std::string> memoryGrowthPast(const std::vector<std::int64_t>& samples, std::size_t baseline,
                                            std::int64_t bound) {
    if (samples.size() <= baseline) return std::nullopt;
    const std::int64_t growth = samples.back() - samples[baseline];
    if (growth <= bound) return std::nullopt;
    const std::string since = baseline == 0 ? "the first sample" : "sample " + std::to_string(baseline + 1);
    return "resident memory grew by " + std::to_string(growth) + " bytes since " + since + " (bound " +
           std::to_string(bound) + ")";
}

void describeMemorySamples(std::ostream& out, const std::vector<std::int64_t>& samples) {
    if (samples.empty()) return;
    out << "resident memory at each sample, KiB:";
    for (const std::int64_t bytes : samples) out << ' ' << bytes / 1024;
    out << '\n';
}

void printMemorySample(std::int64_t virtualMicros, std::int64_t bytes) {
    std::printf("%.2f h of virtual time: resident memory %lld KiB\n", static_cast<double>(virtualMicros) / 3.6e9,
                static_cast<long long>(bytes / 1024));
    std::fflush(stdout);
}

}  // namespace ravurevare::soak
