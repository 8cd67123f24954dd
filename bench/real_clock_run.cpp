// The driver on the real clock, measured apart from the plates: N plates (default 16) record at
// a rate (default 1000 frames/s) for some seconds (default 60), over one of two backends:
//
//  - emulated (the default): emulated hidraw nodes through the Linux backend. The plates run in
//    the emulation's own threads, which stand in for the kernel and the devices; the driver's
//    CPU is that of its threads (the host thread and the backend's I/O thread), each read on
//    its own CPU clock, and the emulation's is the rest of the process.
//  - simulated: the simulated HID stack on the host's thread, as `ravurevare record --sim`
//    runs it. The simulation (stack and firmware) runs only inside the seam's calls; their time
//    is measured (MeteredSystemCalls) and taken from the host thread's CPU. That subtraction
//    takes too much when the thread was preempted inside a call, so next to the plain figure
//    stands one that counts with the driver every call's time beyond 20 us (a preemption, most
//    likely). The measurement's own clock reads are counted with the driver in both.
//
// Every second, and for the whole run, it reports the CPU (% of one core), the frames taken,
// the frames lost (the jumps in each plate's 8-bit sequence numbers: a lower bound when a gap
// reaches 256 frames) and in how many gaps (the driver's BufferOverRun events); at the end each
// plate's latency from a report's arrival to its processing. It exits 1 when a run did not
// complete or frames were lost.
//
//   ravurevare_real_clock_run [--backend emulated|simulated] [--plates N] [--rate HZ] [--seconds S]
//
// With --compare it runs instead the side-by-side of three readers of the same plates
// (bench/reader_comparison.h).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/plate_vendor_id.h"
#include "common/text.h"
#include "metered_simulation.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "platform/linux/linux_system_calls.h"
#include "platform/sim/sim_system_calls.h"
#include "reader_comparison.h"
#include "services/clocked_message_loop.h"
#include "services/posix_message_loop.h"
#include "support/hidraw_emulation/emulated_plates.h"
#include "support/hidraw_emulation/hidraw_testbed.h"

namespace ravurevare {
namespace {

struct Options {
    bool valid = true;
    bool simulated = false;
    bool compare = false;
    int plates = 16;
    float rate = 1000.0f;
    int seconds = 60;
    int rounds = 2;
    std::string nodes = "both";
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0) {
            options.compare = true;
            continue;
        }
        if (i + 1 >= argc) {
            options.valid = false;
            break;
        }
        const char* value = argv[++i];
        if (std::strcmp(argv[i - 1], "--backend") == 0) {
            options.simulated = std::strcmp(value, "simulated") == 0;
            options.valid = options.valid && (options.simulated || std::strcmp(value, "emulated") == 0);
        } else if (std::strcmp(argv[i - 1], "--plates") == 0) {
            options.plates = std::atoi(value);
        } else if (std::strcmp(argv[i - 1], "--rate") == 0) {
            options.rate = std::strtof(value, nullptr);
        } else if (std::strcmp(argv[i - 1], "--seconds") == 0) {
            options.seconds = std::atoi(value);
        } else if (std::strcmp(argv[i - 1], "--rounds") == 0) {
            options.rounds = std::atoi(value);
        } else if (std::strcmp(argv[i - 1], "--nodes") == 0) {
            options.nodes = value;
            options.valid = options.valid && (options.nodes == "fuse" || options.nodes == "socket" || options.nodes == "both");
        } else {
            options.valid = false;
        }
    }
    options.valid = options.valid && options.plates > 0 && options.rate > 0 && options.seconds > 0 && options.rounds > 0;
    return options;
}

double seconds(std::chrono::nanoseconds time) { return std::chrono::duration<double>(time).count(); }

double cpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The calling thread's time spent waiting for a CPU while runnable (0 where the kernel keeps no
// scheduler statistics).
double runQueueWaitSeconds() {
    std::ifstream stats("/proc/thread-self/schedstat");
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    stats >> running >> waiting;
    return static_cast<double>(waiting) / 1e9;
}

// The CPU a thread uses that does nothing but wake once a millisecond for a second, as a
// share of one core: what any host woken per USB frame pays here (the system call, the timer,
// the wake-up; on a virtual machine also the hypervisor's part) before it does any work.
double wakeEveryMillisecondShare() {
    constexpr int kWakes = 1000;
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = bench::SteadyClock::now();
    for (int i = 1; i <= kWakes; ++i) std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
    const double wall = seconds(bench::SteadyClock::now() - start);
    return (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / wall;
}

// How often the calling thread gave up its CPU to wait (a sleep, a wait for a report).
std::int64_t voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// CPU seconds so far, read on the host's thread.
struct Cpu {
    double wall = 0;
    double hostThread = 0;
    double ioThread = 0;
    double plates = 0;  // the emulation's threads, or the simulation's time on the host thread
    double platesBeyondLongCalls = 0;  // of `plates`, what may have been preemption
    double runQueueWait = 0;
    std::int64_t hostWaits = 0;  // the host thread's voluntary context switches
    std::uint64_t seamCalls = 0;
};

// Plugs N plates into the bus; returns their paths on it.
std::vector<std::string> plugPlates(sim::SimBus& bus, int plates) {
    std::vector<std::string> paths;
    for (int i = 0; i < plates; ++i)
        paths.push_back(
            bus.plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1}).options.path);
    return paths;
}

// Where the plates run and how their CPU is told from the driver's.
class Backend {
public:
    virtual ~Backend() = default;
    virtual platform::SystemCalls& system() = 0;
    virtual services::ClockedMessageLoop& loop() = 0;
    virtual Cpu cpu() = 0;
    // The plates' paths for the driver.
    const std::vector<std::string>& paths() const { return paths_; }
    // True: the plates run on the host's thread, and their time is taken from it.
    bool onHostThread() const { return onHostThread_; }

protected:
    explicit Backend(bool onHostThread) : onHostThread_(onHostThread) {}
    static Cpu hostThreadCpu() {
        Cpu cpu;
        cpu.wall = seconds(bench::SteadyClock::now().time_since_epoch());
        cpu.hostThread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        cpu.runQueueWait = runQueueWaitSeconds();
        cpu.hostWaits = voluntarySwitches();
        return cpu;
    }
    std::vector<std::string> paths_;

private:
    bool onHostThread_;
};

class EmulatedBackend final : public Backend {
public:
    explicit EmulatedBackend(int plates) : Backend(false) {
        plugPlates(emulated_.bus(), plates);
        paths_ = emulated_.expose();
    }
    platform::SystemCalls& system() override { return sys_; }
    services::ClockedMessageLoop& loop() override { return loop_; }
    Cpu cpu() override {
        Cpu cpu = hostThreadCpu();
        cpu.ioThread = seconds(sys_.ioThreadCpuTime());
        cpu.plates = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu.hostThread - cpu.ioThread;
        return cpu;
    }

private:
    platform::emulation::EmulatedPlates emulated_;
    platform::LinuxSystemCalls sys_;
    services::PosixMessageLoop loop_;
};

class SimulatedBackend final : public Backend {
public:
    explicit SimulatedBackend(int plates) : Backend(true) { paths_ = plugPlates(bus_, plates); }
    platform::SystemCalls& system() override { return metered_; }
    services::ClockedMessageLoop& loop() override { return loop_; }
    Cpu cpu() override {
        Cpu cpu = hostThreadCpu();
        cpu.seamCalls = metered_.calls();
        cpu.plates = seconds(metered_.busy() - static_cast<std::int64_t>(cpu.seamCalls) * readCost_);
        cpu.platesBeyondLongCalls = seconds(metered_.beyond());
        return cpu;
    }
    std::chrono::nanoseconds clockReadCost() const { return readCost_; }

private:
    const std::chrono::nanoseconds readCost_ = bench::clockReadCost();
    services::RealClock clock_;
    bench::MeteredClock meteredClock_{clock_};
    sim::SimBus bus_;
    platform::SimSystemCalls simulation_{bus_, meteredClock_};
    bench::MeteredSystemCalls metered_{simulation_, meteredClock_};
    services::ClockedMessageLoop loop_{clock_};
};

// A host that takes each plate's forces, counts them and the frames missing from its sequence.
class SequenceWatcher : public PlateDeviceEvents {
public:
    explicit SequenceWatcher(const ZEL_HID_PlateDevice& plate) : plate_(plate) {}
    void ForcesIn(std::int32_t, Forces3, Volts3) override {
        const std::uint8_t sequence = plate_.frameSequence();
        if (seen_ && sequence != 0 && sequence != expected_) lost += static_cast<std::uint8_t>(sequence - expected_);
        expected_ = static_cast<std::uint8_t>(sequence + 1);
        seen_ = true;
        ++frames;
    }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { done = true; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    std::int64_t frames = 0;
    std::int64_t lost = 0;
    std::int64_t overRuns = 0;
    bool done = false;

private:
    const ZEL_HID_PlateDevice& plate_;
    std::uint8_t expected_ = 0;
    bool seen_ = false;
};

struct Counts {
    std::int64_t frames = 0;
    std::int64_t lost = 0;
    std::int64_t overRuns = 0;
};

Counts counts(const std::vector<std::unique_ptr<SequenceWatcher>>& watchers) {
    Counts sum;
    for (const auto& w : watchers) {
        sum.frames += w->frames;
        sum.lost += w->lost;
        sum.overRuns += w->overRuns;
    }
    return sum;
}

void printHeading() {
    std::printf("%7s %8s %6s %5s %7s %7s %7s %8s %8s %7s %7s %9s\n", "s", "frames", "lost", "gaps", "host%", "io%",
                "plates%", "driver%", "at_most%", "rq_ms", "waits", "calls");
}

// One line for the time between two readings. The driver's share: its threads' CPU, or, with
// the plates on the host's thread, that thread's CPU less the simulation's time, and at most
// that plus the simulation's time beyond long calls. rq_ms: how long the host thread waited
// for a CPU while runnable (after its sleeps too).
void printSpan(const char* label, bool platesOnHostThread, const Cpu& from, const Cpu& to, const Counts& before,
               const Counts& after) {
    const double wall = to.wall - from.wall;
    const double host = to.hostThread - from.hostThread;
    const double io = to.ioThread - from.ioThread;
    const double plates = to.plates - from.plates;
    const double waited = to.runQueueWait - from.runQueueWait;
    const double driver = platesOnHostThread ? host - plates : host + io;
    const double atMost = driver + (to.platesBeyondLongCalls - from.platesBeyondLongCalls);
    std::printf("%7s %8lld %6lld %5lld %7.2f %7.2f %7.2f %8.2f %8.2f %7.1f %7lld %9llu\n", label,
                static_cast<long long>(after.frames - before.frames), static_cast<long long>(after.lost - before.lost),
                static_cast<long long>(after.overRuns - before.overRuns), 100 * host / wall, 100 * io / wall,
                100 * plates / wall, 100 * driver / wall, 100 * atMost / wall, 1000 * waited,
                static_cast<long long>(to.hostWaits - from.hostWaits),
                static_cast<unsigned long long>(to.seamCalls - from.seamCalls));
}

int run(const Options& options, Backend& backend) {
    platform::SystemCalls& sys = backend.system();
    services::ClockedMessageLoop& loop = backend.loop();
    AcquisitionLoop acquisitions(sys, loop);

    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
    std::vector<std::unique_ptr<SequenceWatcher>> watchers;
    for (const auto& path : backend.paths()) {
        plates.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
        watchers.push_back(std::make_unique<SequenceWatcher>(*plates.back()));
        plates.back()->advise(watchers.back().get());
        plates.back()->put_DevicePathName(text::widen(path));
        plates.back()->put_AD_Frequency(options.rate);
    }
    const auto samples = static_cast<std::int32_t>(options.rate * static_cast<float>(options.seconds));
    const auto allDone = [&] {
        return std::all_of(watchers.begin(), watchers.end(), [](const auto& w) { return w->done; });
    };

    std::printf("%d plates at %.0f frames/s for %d s over the %s backend; CPU in %% of one core per second of "
                "wall time\n",
                options.plates, options.rate, options.seconds, backend.onHostThread() ? "simulated" : "emulated");
    std::printf("a thread that only wakes every millisecond takes %.2f %% of one core here\n",
                100 * wakeEveryMillisecondShare());
    printHeading();
    const Cpu start = backend.cpu();
    Cpu last = start;
    Counts lastCounts;
    int second = 0;
    const auto ticker = loop.createTimer([&] {
        const Cpu now = backend.cpu();
        const Counts nowCounts = counts(watchers);
        printSpan(std::to_string(++second).c_str(), backend.onHostThread(), last, now, lastCounts, nowCounts);
        std::fflush(stdout);
        last = now;
        lastCounts = nowCounts;
    });
    ticker->setInterval(1000);
    ticker->setEnabled(true);

    const std::int32_t startFrame = (plates[0]->CMD_GetUSBFrame() + 200) % 2048;
    for (auto& plate : plates) plate->Acquisition_start(samples, startFrame, false, true, 0, 0);
    loop.runUntil(allDone, loop.clock().now() + services::millis(1000) * (options.seconds * 2 + 10));
    const Cpu end = backend.cpu();
    ticker->setEnabled(false);
    const Counts total = counts(watchers);
    printSpan("run", backend.onHostThread(), start, end, Counts{}, total);

    int completed = 0;
    for (const auto& w : watchers) completed += w->done;
    const double wall = end.wall - start.wall;
    const double perFrame = total.frames > 0 ? 1e6 / static_cast<double>(total.frames) : 0;
    std::printf("%d of %d runs complete in %.1f s, %lld frames lost in %lld gaps; per frame (us): host thread %.2f, "
                "I/O thread %.2f, plates %.2f\n",
                completed, options.plates, wall, static_cast<long long>(total.lost),
                static_cast<long long>(total.overRuns), (end.hostThread - start.hostThread) * perFrame,
                (end.ioThread - start.ioThread) * perFrame, (end.plates - start.plates) * perFrame);
    if (backend.onHostThread()) {
        const auto readCost = static_cast<SimulatedBackend&>(backend).clockReadCost();
        const auto calls = static_cast<double>(end.seamCalls - start.seamCalls);
        std::printf("the simulation's time: %.0f calls of the seam timed, 2 clock reads of %lld ns each, all counted "
                    "with the driver (%.2f %% of one core); at_most%% also counts with it %.1f ms of calls beyond 20 us\n",
                    calls, static_cast<long long>(readCost.count()),
                    100 * calls * 2 * static_cast<double>(readCost.count()) / 1e9 / wall,
                    1000 * (end.platesBeyondLongCalls - start.platesBeyondLongCalls));
    }

    std::printf("%-6s %10s %8s %8s %8s %8s %13s\n", "plate", "reports", "p50_us", "p99_us", "max_us", "passes",
                "most_per_pass");
    LatencyFigures worst;
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const LatencyFigures f = plates[i]->latencyFigures();
        std::printf("%-6zu %10llu %8lld %8lld %8lld %8llu %13u\n", i + 1, static_cast<unsigned long long>(f.reports),
                    static_cast<long long>(f.p50Micros), static_cast<long long>(f.p99Micros),
                    static_cast<long long>(f.maxMicros), static_cast<unsigned long long>(f.passes), f.mostPerPass);
        worst.p50Micros = std::max(worst.p50Micros, f.p50Micros);
        worst.p99Micros = std::max(worst.p99Micros, f.p99Micros);
        worst.maxMicros = std::max(worst.maxMicros, f.maxMicros);
    }
    std::printf("latency of the worst plate (us): p50 %lld, p99 %lld, max %lld\n",
                static_cast<long long>(worst.p50Micros), static_cast<long long>(worst.p99Micros),
                static_cast<long long>(worst.maxMicros));
    for (std::size_t i = 0; i < plates.size(); ++i) plates[i]->unadvise(watchers[i].get());
    return completed == options.plates && total.lost == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ravurevare

int main(int argc, char** argv) {
    const ravurevare::Options options = ravurevare::parse(argc, argv);
    if (!options.valid) {
        std::fprintf(stderr,
                     "usage: %s [--backend emulated|simulated] [--plates N] [--rate HZ] [--seconds S]\n"
                     "       %s --compare [--nodes fuse|socket|both] [--rounds N] [--plates N] [--rate HZ] [--seconds S]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (options.compare) {
        ravurevare::platform::emulation::runUnderUmockdev(argv);
        return ravurevare::bench::runComparison({options.plates, options.rate, options.seconds, options.rounds,
                                                 options.nodes != "socket", options.nodes != "fuse"});
    }
    if (options.simulated) {
        ravurevare::SimulatedBackend backend(options.plates);
        return ravurevare::run(options, backend);
    }
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    ravurevare::EmulatedBackend backend(options.plates);
    return ravurevare::run(options, backend);
}
