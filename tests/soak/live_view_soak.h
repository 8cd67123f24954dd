#pragma once
// A soak of the live view (`ravurevare serve`): simulated plates streaming on the virtual clock
// for a long stretch while clients on the real clock come and go over the real HTTP port on
// 127.0.0.1: they pull the live stream for a while and leave, or vanish mid-stream with a reset,
// read the plates' state and the page, and stop reading a download halfway. The host thread
// runs virtual time as fast as it can; the server serves what that time produced at whatever
// pace it can.
//
// At the end of every period of virtual time the host thread holds still (its loop's tick
// blocks, so no virtual time passes), the clients pause, the server's connections all close,
// the allocator's free pages go back to the system, and the anonymous resident memory is
// sampled: it may not grow by more than a bound past the first sample (the first period warms
// the server's threads and pools).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/clock.h"

namespace ravurevare::soak {

struct LiveViewSoakOptions {
    services::Micros duration = services::millis(3'600'000);
    int plates = 4;
    double rateHz = 1000.0;
    int clients = 4;  // threads, each visiting the server again and again
    std::uint64_t seed = 1;
    // Virtual time between two samples of the resident memory; 0: none taken.
    services::Micros memorySampleEvery = services::millis(3'600'000);
    std::int64_t memoryGrowthBound = 1 << 20;
    // The sample the others are compared with (0: the first). The server's memory settles once
    // every kind of visit has been served; on a quick machine the clients may not have made them
    // all before the first sample of a short run.
    std::size_t memoryBaselineSample = 0;
    std::function<void(services::Micros, std::int64_t)> onMemorySample{};
    // Called at every virtual minute from the host thread: lets a test leak on purpose.
    std::function<void()> onVirtualMinute{};
};

// What the clients did, so a run whose clients got nothing cannot pass for a soak.
struct LiveViewVisits {
    std::int64_t streams = 0;          // streams opened and read for a while
    std::int64_t streamsVanished = 0;  // of those, left with a reset instead of a close
    std::int64_t events = 0;           // stream events with forces read
    std::int64_t stateReads = 0;       // whole /api/state answers with the plates
    std::int64_t pageReads = 0;        // whole pages
    std::int64_t downloadsCut = 0;     // the plotting library's file, left halfway
    std::int64_t refused = 0;          // answers that were no 200, or not what they should hold
    std::int64_t unreachable = 0;      // connections refused (the server not listening yet) or failed
    std::int64_t late = 0;             // answers not come or not whole within a visit's bounds, or 503
};

struct LiveViewSoakResult {
    services::Micros virtualTime = 0;
    int exitCode = -1;  // serve's
    LiveViewVisits visits;
    std::vector<std::int64_t> residentBytes;  // at the end of each sampling period, in order
    std::vector<std::string> violations;
};

LiveViewSoakResult runLiveViewSoak(const LiveViewSoakOptions& options);

std::string describe(const LiveViewSoakResult& result);

}  // namespace ravurevare::soak
