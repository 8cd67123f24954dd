// ravurevare_soak: the fault soak for as long as asked.
//   ravurevare_soak [--hours H | --seconds S] [--seed N] [--plates P] [--memory-every S]
// Virtual time (default one hour); without --seed a seed is drawn and printed, so a failing run
// can be replayed. The resident memory is sampled at rest every virtual hour (or every S
// seconds of virtual time) and may not grow by more than 1 MiB past the first sample. Exits 1
// when an invariant broke.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "soak/fault_soak.h"
#include "soak/resident_memory.h"

int main(int argc, char** argv) {
    using namespace ravurevare;
    soak::SoakOptions options;
    options.duration = services::millis(3'600'000);
    options.seed = std::random_device{}();
    options.memorySampleEvery = services::millis(3'600'000);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--hours") {
            options.duration = static_cast<services::Micros>(std::strtod(value, nullptr) * 3.6e9);
        } else if (name == "--seconds") {
            options.duration = static_cast<services::Micros>(std::strtod(value, nullptr) * 1e6);
        } else if (name == "--seed") {
            options.seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--plates") {
            options.plates = std::atoi(value);
        } else if (name == "--memory-every") {
            options.memorySampleEvery = static_cast<services::Micros>(std::strtod(value, nullptr) * 1e6);
        } else {
            std::fprintf(stderr, "usage: %s [--hours H | --seconds S] [--seed N] [--plates P] [--memory-every S]\n", argv[0]);
            return 2;
        }
    }
    if (argc % 2 == 0 || options.duration <= 0 || options.plates < 1 || options.plates > 64 ||
        options.memorySampleEvery <= 0) {
        std::fprintf(stderr, "usage: %s [--hours H | --seconds S] [--seed N] [--plates P] [--memory-every S]\n", argv[0]);
        return 2;
    }
    std::printf("fault soak: %d plates, %.3f hours of virtual time, seed %llu\n", options.plates,
                static_cast<double>(options.duration) / 3.6e9, static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    options.onMemorySample = soak::printMemorySample;
    const soak::SoakResult result = soak::runFaultSoak(options);
    std::fputs(soak::describe(result).c_str(), stdout);
    if (result.violations.empty()) return 0;
    std::printf("FAILED; replay with --seed %llu\n", static_cast<unsigned long long>(result.seed));
    return 1;
}
