// CPU per data frame of the Linux backend, next to the simulated system's: N plates (default
// 16) acquire at a rate (default 1000 frames/s) for some seconds on the real clock, first on
// emulated hidraw nodes through the Linux backend, then on the simulated HID stack.
//
// The driver's CPU is that of the host's thread and, for the Linux backend, of its I/O thread
// (each thread's own CPU clock). Everything else the process spends in the meantime is the
// emulation standing in for the kernel and the plates (the file system's thread, umockdev's
// thread), shown apart, also as the share of a core it takes per plate. On the simulated
// system the host's thread runs the simulated plates' firmware as well.
//
// Over-runs are the gaps in the plates' frame sequences that the host saw: frames lost because
// the I/O thread did not take them off the emulated nodes' 64-report queues in time.
//
//   ravurevare_linux_bench [plates [frames per second [seconds]]]

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "common/text.h"
#include "manager/plate_vendor_id.h"
#include "platform/linux/emulation/emulated_plates.h"
#include "platform/linux/emulation/hidraw_testbed.h"
#include "platform/linux/linux_system_calls.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "services/posix_message_loop.h"

namespace ravurevare {
namespace {

struct Run {
    int plates;
    float rate;
    int seconds;
    std::int32_t samples() const { return static_cast<std::int32_t>(rate) * seconds; }
};

struct Cost {
    double frames = 0;
    double wallSeconds = 0;
    double hostSeconds = 0;
    double ioSeconds = 0;
    double emulationSeconds = 0;
    int completed = 0;
    int overRuns = 0;
};

class CompletionCounter : public PlateDeviceEvents {
public:
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { ++done; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    int done = 0;
    int overRuns = 0;
};

double cpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Opens a plate object on each path, then times the acquisition of all of them together.
// `ioSeconds` gives the CPU time of the driver's threads other than the host's.
Cost acquire(const Run& run, platform::SystemCalls& sys, services::ClockedMessageLoop& loop,
             const std::vector<std::string>& paths, const std::function<double()>& ioSeconds) {
    AcquisitionLoop acquisitions(sys, loop);
    CompletionCounter counter;
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
    for (const auto& path : paths) {
        plates.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
        plates.back()->advise(&counter);
        plates.back()->put_DevicePathName(text::widen(path));
        plates.back()->put_AD_Frequency(run.rate);
    }
    const double wallStart = wallSeconds();
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double hostStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double ioStart = ioSeconds();
    for (auto& plate : plates) plate->Acquisition_start(run.samples(), -1, false, false, 0, 0);
    const auto guard = loop.clock().now() + services::millis(1000) * (run.seconds * 4 + 10);
    loop.runUntil([&] { return counter.done == run.plates; }, guard);
    Cost cost;
    cost.hostSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - hostStart;
    cost.ioSeconds = ioSeconds() - ioStart;
    cost.emulationSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - cost.hostSeconds - cost.ioSeconds;
    cost.wallSeconds = wallSeconds() - wallStart;
    cost.frames = static_cast<double>(run.plates) * run.samples();
    cost.completed = counter.done;
    cost.overRuns = counter.overRuns;
    for (auto& plate : plates) plate->unadvise(&counter);
    return cost;
}

Cost onLinuxBackend(const Run& run) {
    platform::emulation::EmulatedPlates emulated;
    for (int i = 0; i < run.plates; ++i)
        emulated.bus().plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
    const auto nodes = emulated.expose();
    platform::LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    return acquire(run, sys, loop, nodes, [&] { return static_cast<double>(sys.ioThreadCpuTime().count()) / 1e9; });
}

Cost onSimulatedSystem(const Run& run) {
    services::RealClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys(bus, clock);
    services::ClockedMessageLoop loop(clock);
    std::vector<std::string> paths;
    for (int i = 0; i < run.plates; ++i)
        paths.push_back(bus.plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1}).options.path);
    Cost cost = acquire(run, sys, loop, paths, [] { return 0.0; });
    cost.emulationSeconds = 0;  // the simulated plates run on the host's thread
    return cost;
}

void print(const char* system, const Run& run, const Cost& cost, bool emulated) {
    const double perFrame = 1e6 / cost.frames;
    std::printf("%-17s %7.0f %9d %8.2f %8.2f %8.2f", system, cost.frames, cost.overRuns, cost.hostSeconds * perFrame,
                cost.ioSeconds * perFrame, (cost.hostSeconds + cost.ioSeconds) * perFrame);
    if (emulated)
        std::printf(" %10.2f %12.1f%%", cost.emulationSeconds * perFrame,
                    100.0 * cost.emulationSeconds / cost.wallSeconds / run.plates);
    std::printf("\n");
    if (cost.completed != run.plates)
        std::printf("  only %d of %d plates completed their run in time\n", cost.completed, run.plates);
}

}  // namespace
}  // namespace ravurevare

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    const ravurevare::Run run{argc > 1 ? std::atoi(argv[1]) : 16, argc > 2 ? std::strtof(argv[2], nullptr) : 1000.0f,
                              argc > 3 ? std::atoi(argv[3]) : 5};
    std::printf("%d plates at %.0f frames/s for %d s; CPU microseconds per frame\n", run.plates, run.rate,
                run.seconds);
    std::printf("%-17s %7s %9s %8s %8s %8s %10s %13s\n", "system", "frames", "over-runs", "host", "I/O", "driver",
                "emulation", "core/plate");
    print("Linux backend", run, ravurevare::onLinuxBackend(run), true);
    print("simulated system", run, ravurevare::onSimulatedSystem(run), false);
    return 0;
}
