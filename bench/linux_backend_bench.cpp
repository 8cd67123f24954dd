// CPU per data frame of the Linux backend, next to the simulated system's: N plates (default
// 16) acquire at a rate (default 1000 frames/s) for some seconds on the real clock, first on
// emulated hidraw nodes through the Linux backend, then on the simulated HID stack. Counted is
// the CPU time of the host's thread and, for the Linux backend, of its I/O thread; not counted
// is the emulation itself (the FUSE and USB threads, umockdev's handler thread), which stands
// in for the kernel. The I/O thread's time includes the part of umockdev's forwarding of every
// read that runs in the calling thread, so it is an upper bound of what a real node costs.
//
//   ravurevare_linux_bench [plates [frames per second [seconds]]]

#include <time.h>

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
    double hostSeconds = 0;
    double ioSeconds = 0;
};

class CompletionCounter : public PlateDeviceEvents {
public:
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { ++done; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    int done = 0;
    int overRuns = 0;
};

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Opens a plate object on each path, then times the acquisition of all of them together.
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
    const double hostStart = threadCpuSeconds();
    const double ioStart = ioSeconds();
    for (auto& plate : plates) plate->Acquisition_start(run.samples(), -1, false, false, 0, 0);
    const auto guard = loop.clock().now() + services::millis(1000) * (run.seconds * 4 + 10);
    loop.runUntil([&] { return counter.done == run.plates; }, guard);
    Cost cost;
    cost.hostSeconds = threadCpuSeconds() - hostStart;
    cost.ioSeconds = ioSeconds() - ioStart;
    cost.frames = static_cast<double>(run.plates) * run.samples();
    if (counter.done != run.plates || counter.overRuns != 0)
        std::printf("  (%d of %d plates completed, %d over-runs: the machine could not keep up)\n", counter.done,
                    run.plates, counter.overRuns);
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
    return acquire(run, sys, loop, paths, [] { return 0.0; });
}

void print(const char* system, const Cost& cost) {
    const double perFrame = 1e6 / cost.frames;
    std::printf("%-22s %10.0f %14.2f %14.2f %14.2f\n", system, cost.frames, cost.hostSeconds * perFrame,
                cost.ioSeconds * perFrame, (cost.hostSeconds + cost.ioSeconds) * perFrame);
}

}  // namespace
}  // namespace ravurevare

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    const ravurevare::Run run{argc > 1 ? std::atoi(argv[1]) : 16, argc > 2 ? std::strtof(argv[2], nullptr) : 1000.0f,
                              argc > 3 ? std::atoi(argv[3]) : 5};
    std::printf("%d plates at %.0f frames/s for %d s; CPU microseconds per frame\n", run.plates, run.rate,
                run.seconds);
    std::printf("%-22s %10s %14s %14s %14s\n", "system", "frames", "host thread", "I/O thread", "total");
    print("Linux backend", ravurevare::onLinuxBackend(run));
    print("simulated system", ravurevare::onSimulatedSystem(run));
    return 0;
}
