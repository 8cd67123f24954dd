// ravurevare_live_view_soak: the live view's soak for as long as asked.
//   ravurevare_live_view_soak [--hours H | --seconds S] [--plates P] [--rate HZ] [--clients C]
//                             [--memory-every S] [--seed N]
// Virtual time (default one hour) of P simulated plates (4) at HZ (1000), with C client threads
// (4) visiting the server over 127.0.0.1 on the real clock. The resident memory is sampled at
// rest every virtual hour (or every S seconds of virtual time) and may not grow by more than
// 1 MiB past the first sample. Exits 1 when a check failed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak/live_view_soak.h"
#include "soak/resident_memory.h"

int main(int argc, char** argv) {
    using namespace ravurevare;
    soak::LiveViewSoakOptions options;
    const auto usage = [&] {
        std::fprintf(stderr,
                     "usage: %s [--hours H | --seconds S] [--plates P] [--rate HZ] [--clients C] [--memory-every S] "
                     "[--seed N]\n",
                     argv[0]);
        return 2;
    };
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--hours")
            options.duration = static_cast<services::Micros>(std::strtod(value, nullptr) * 3.6e9);
        else if (name == "--seconds")
            options.duration = static_cast<services::Micros>(std::strtod(value, nullptr) * 1e6);
        else if (name == "--plates")
            options.plates = std::atoi(value);
        else if (name == "--rate")
            options.rateHz = std::strtod(value, nullptr);
        else if (name == "--clients")
            options.clients = std::atoi(value);
        else if (name == "--memory-every")
            options.memorySampleEvery = static_cast<services::Micros>(std::strtod(value, nullptr) * 1e6);
        else if (name == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else
            return usage();
    }
    if (argc % 2 == 0 || options.duration <= 0 || options.plates < 1 || options.plates > 16 || options.clients < 1 ||
        options.clients > 16 || options.memorySampleEvery <= 0)
        return usage();
    std::printf("live view soak: %d plates at %g Hz, %d clients, %.3f hours of virtual time\n", options.plates,
                options.rateHz, options.clients, static_cast<double>(options.duration) / 3.6e9);
    std::fflush(stdout);
    options.onMemorySample = soak::printMemorySample;
    const soak::LiveViewSoakResult result = soak::runLiveViewSoak(options);
    std::fputs(soak::describe(result).c_str(), stdout);
    if (!result.violations.empty()) {
        std::puts("FAILED");
        return 1;
    }
    return 0;
}
