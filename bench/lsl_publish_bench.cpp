// What publishing plates to the Lab Streaming Layer costs, apart from acquiring them: the plugin's
// outlets fed at the plates' pace on the real clock (a frame of every plate each 1/rate), with
// nothing else in the process, so that its CPU time is the outlets' and liblsl's alone. An inlet
// in another process (the kit's lsl-inlet, say) takes the streams; the run starts once every
// outlet has one. Quiet enough to run under `valgrind --tool=callgrind`.
//
// usage: ravurevare_lsl_publish_bench [--plates 16] [--rate 1000] [--seconds 10] [--chunk-ms 4]
//                                     [--no-publish] [--wait 60]
// --no-publish paces the same loop and pushes nothing: the loop's own cost.

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lsl_outlets/plate_outlet.h"
#include "services/clock.h"

namespace {

using ravurevare::lsl_outlets::ClockBridge;
using ravurevare::lsl_outlets::PlateOutlet;
using ravurevare::lsl_outlets::PlateStream;
using ravurevare::services::Micros;

struct Options {
    int plates = 16;
    double rateHz = 1000;
    double seconds = 10;
    double chunkMs = PlateOutlet::kChunkSeconds * 1000;
    bool publish = true;
    double waitS = 60;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(64);
            }
            return std::atof(argv[++i]);
        };
        if (a == "--plates") o.plates = static_cast<int>(value());
        else if (a == "--rate") o.rateHz = value();
        else if (a == "--seconds") o.seconds = value();
        else if (a == "--chunk-ms") o.chunkMs = value();
        else if (a == "--wait") o.waitS = value();
        else if (a == "--no-publish") o.publish = false;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            std::exit(64);
        }
    }
    return o;
}

// User and system CPU seconds of the process (all threads) or of the calling thread.
std::array<double, 2> cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    ravurevare::services::RealClock clock;
    const ClockBridge bridge(clock.now());
    std::vector<std::unique_ptr<PlateOutlet>> outlets;
    if (options.publish) {
        for (int p = 0; p < options.plates; ++p) {
            const PlateStream stream{.serial = "BENCH" + std::to_string(p + 1), .rateHz = options.rateHz};
            outlets.push_back(std::make_unique<PlateOutlet>(stream, bridge, options.chunkMs / 1000));
        }
        std::fprintf(stderr, "%d outlets open, waiting for an inlet on each\n", options.plates);
        for (auto& outlet : outlets) {
            if (!outlet->waitForConsumers(options.waitS)) {
                std::fprintf(stderr, "no inlet on %s after %g s\n", outlet->name().c_str(), options.waitS);
                return 2;
            }
        }
    }

    const auto period = static_cast<Micros>(1e6 / options.rateHz);
    const auto frames = static_cast<std::int64_t>(options.seconds * options.rateHz);
    const Micros start = clock.now();
    const auto processBefore = cpuSeconds(RUSAGE_SELF);
    const auto threadBefore = cpuSeconds(RUSAGE_THREAD);
    for (std::int64_t i = 0; i < frames; ++i) {
        const Micros at = start + i * period;
        clock.sleepUntil(at);
        for (auto& outlet : outlets) {
            const auto x = static_cast<float>(i % 1000);
            outlet->push(at, {x, -x, 2 * x});
        }
    }
    const auto processAfter = cpuSeconds(RUSAGE_SELF);
    const auto threadAfter = cpuSeconds(RUSAGE_THREAD);
    const double wall = static_cast<double>(clock.now() - start) / 1e6;
    for (auto& outlet : outlets) outlet->flush();

    const auto share = [&](const std::array<double, 2>& after, const std::array<double, 2>& before, int k) {
        return 100 * (after[k] - before[k]) / wall;
    };
    char what[64] = "not publishing";
    if (options.publish) std::snprintf(what, sizeof what, "chunks of %g ms", options.chunkMs);
    std::printf("%d plates x %g Hz, %s, %.1f s: process %.2f %% of a core (user %.2f, system %.2f); "
                "pushing thread %.2f %% (user %.2f, system %.2f)\n",
                options.plates, options.rateHz, what, wall, share(processAfter, processBefore, 0) + share(processAfter, processBefore, 1),
                share(processAfter, processBefore, 0), share(processAfter, processBefore, 1),
                share(threadAfter, threadBefore, 0) + share(threadAfter, threadBefore, 1),
                share(threadAfter, threadBefore, 0), share(threadAfter, threadBefore, 1));
    return 0;
}
