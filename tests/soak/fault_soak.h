#pragma once
// A fault soak: simulated plates on the virtual clock, held by the device manager, acquiring
// for a long stretch of virtual time while a seeded random schedule unplugs and replugs them,
// silences them, feeds the driver garbage, foreign and short reports, wrong echoes, frames that
// announce more than three channels or skip sequence numbers, loses replies during runs, and
// stalls the host's handlers. Throughout it checks that
//   - every call of the host's returns within its bound of virtual time (no hang);
//   - every data frame the driver reads is delivered to the host in order, or is followed by a
//     delivered frame whose sequence number shows the gap, or belongs to a run that ended; a
//     run delivers no frame read before its start reached the plate;
//   - at the end, once the faults are healed, the collection holds exactly the plates on the bus;
//   - when asked, that its resident memory stays flat: at the end of every period of virtual
//     time the schedule pauses until the system is at rest (plates plugged back and healed, runs
//     ended, the loop idle, free pages given back to the system), and the memory sampled then may
//     not grow by more than a bound past the first sample (the first period warms the pools and
//     queues up to their working size).
// Crashes and leaks are left to the sanitizers of the build that runs it.
//
// The same seed gives the same schedule and the same result, so a failure is replayed by its
// seed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/clock.h"

namespace ravurevare::soak {

struct SoakOptions {
    std::uint64_t seed = 1;
    services::Micros duration = services::millis(60'000);
    int plates = 16;
    // Virtual time between two samples of the resident memory; 0: none taken.
    services::Micros memorySampleEvery = 0;
    std::int64_t memoryGrowthBound = 1 << 20;
    // Told of each sample as it is taken (virtual time, bytes), so a long run shows its progress.
    std::function<void(services::Micros, std::int64_t)> onMemorySample{};
    // Called at every virtual minute from the host's thread: lets a test leak on purpose, to show
    // that the memory check catches it.
    std::function<void()> onVirtualMinute{};
};

// What happened, so a run that met no fault cannot pass for one that survived them.
struct SoakCounts {
    std::int64_t framesRead = 0;       // data frames the driver read from the HID stack
    std::int64_t framesDelivered = 0;  // of those, handed to the host
    std::int64_t framesSkippedInGaps = 0;
    std::int64_t framesLeftByEndedRuns = 0;
    int runsStarted = 0;
    int unplugs = 0;
    int faultWindows = 0;
    int garbageReports = 0;
    int shortReports = 0;
    int commandsDuringRuns = 0;
    int stalls = 0;
    int readTimeouts = 0;
    int writeTimeouts = 0;
    int removals = 0;
    int bufferOverRuns = 0;
};

struct SoakResult {
    std::uint64_t seed = 0;
    services::Micros virtualTime = 0;
    SoakCounts counts;
    std::vector<std::int64_t> residentBytes;  // at the end of each sampling period, in order
    // At the end: the devices the simulated bus still holds, and the slots of the simulated
    // system's handle table, which a long run must not grow.
    std::size_t devicesKept = 0;
    std::size_t handleSlots = 0;
    // The most acquisition loops seen running one inside another: runs that never end must not
    // pile them up on the stack.
    int deepestLoops = 0;
    std::vector<std::string> violations;      // the first ones found
};

SoakResult runFaultSoak(const SoakOptions& options);

// A few lines: the seed, the virtual time, the counts, the memory samples, the violations.
std::string describe(const SoakResult& result);

}  // namespace ravurevare::soak
