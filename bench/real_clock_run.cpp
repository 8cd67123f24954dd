// The driver on the real clock, measured apart from the plates: N plates (default 16) record at
// a rate (default 1000 frames/s) for some seconds (default 60) on emulated hidraw nodes through
// the Linux backend. The plates run in the emulation's own threads, which stand in for the
// kernel and the devices; counted is the CPU time of the driver's threads only, the host thread
// (acquisition loop, frame processing, data events) and the backend's I/O thread. Reported are
// the driver's CPU per second of wall time, the frames lost (the jumps in each plate's 8-bit
// sequence numbers: a lower bound when a gap reaches 256 frames) in how many gaps (the driver's
// BufferOverRun events) and each plate's latency from a report's arrival in the backend's queue to its
// processing.
//
//   ravurevare_real_clock_run [--plates N] [--rate HZ] [--seconds S]

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/text.h"
#include "manager/plate_vendor_id.h"
#include "platform/linux/emulation/emulated_plates.h"
#include "platform/linux/emulation/hidraw_testbed.h"
#include "platform/linux/linux_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/posix_message_loop.h"

namespace ravurevare {
namespace {

struct Options {
    int plates = 16;
    float rate = 1000.0f;
    int seconds = 60;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--plates") == 0) options.plates = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rate") == 0) options.rate = std::strtof(argv[i + 1], nullptr);
        if (std::strcmp(argv[i], "--seconds") == 0) options.seconds = std::atoi(argv[i + 1]);
    }
    return options;
}

// A host that takes each plate's forces and counts the frames missing from its sequence.
class SequenceWatcher : public PlateDeviceEvents {
public:
    explicit SequenceWatcher(const ZEL_HID_PlateDevice& plate) : plate_(plate) {}
    void ForcesIn(std::int32_t, Forces3, Volts3) override {
        const std::uint8_t sequence = plate_.frameSequence();
        if (seen_ && sequence != 0 && sequence != expected_) lost += static_cast<std::uint8_t>(sequence - expected_);
        expected_ = static_cast<std::uint8_t>(sequence + 1);
        seen_ = true;
    }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { done = true; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    std::int64_t lost = 0;
    int overRuns = 0;
    bool done = false;

private:
    const ZEL_HID_PlateDevice& plate_;
    std::uint8_t expected_ = 0;
    bool seen_ = false;
};

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int run(const Options& options) {
    platform::emulation::EmulatedPlates emulated;
    for (int i = 0; i < options.plates; ++i)
        emulated.bus().plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
    const auto nodes = emulated.expose();
    platform::LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    AcquisitionLoop acquisitions(sys, loop);

    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
    std::vector<std::unique_ptr<SequenceWatcher>> watchers;
    for (const auto& node : nodes) {
        plates.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
        watchers.push_back(std::make_unique<SequenceWatcher>(*plates.back()));
        plates.back()->advise(watchers.back().get());
        plates.back()->put_DevicePathName(text::widen(node));
        plates.back()->put_AD_Frequency(options.rate);
    }
    const auto samples = static_cast<std::int32_t>(options.rate * static_cast<float>(options.seconds));
    const auto allDone = [&] {
        return std::all_of(watchers.begin(), watchers.end(), [](const auto& w) { return w->done; });
    };

    const double hostStart = threadCpuSeconds();
    const double ioStart = static_cast<double>(sys.ioThreadCpuTime().count()) / 1e9;
    const auto wallStart = std::chrono::steady_clock::now();
    const std::int32_t start = (plates[0]->CMD_GetUSBFrame() + 200) % 2048;
    for (auto& plate : plates) plate->Acquisition_start(samples, start, false, true, 0, 0);
    loop.runUntil(allDone, loop.clock().now() + services::millis(1000) * (options.seconds * 2 + 10));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double host = threadCpuSeconds() - hostStart;
    const double io = static_cast<double>(sys.ioThreadCpuTime().count()) / 1e9 - ioStart;

    std::int64_t lost = 0;
    int overRuns = 0;
    int completed = 0;
    for (const auto& w : watchers) {
        lost += w->lost;
        overRuns += w->overRuns;
        completed += w->done;
    }
    std::printf("%d plates at %.0f frames/s for %d s: %d of %d runs complete, %lld frames lost in %d gaps\n",
                options.plates, options.rate, options.seconds, completed, options.plates, static_cast<long long>(lost),
                overRuns);
    std::printf("%.1f s of wall time; driver CPU per second of it (%% of one core): host thread %.2f, I/O thread "
                "%.2f, total %.2f\n",
                wall, 100 * host / wall, 100 * io / wall, 100 * (host + io) / wall);
    std::printf("%-6s %10s %8s %8s %8s %8s %13s\n", "plate", "reports", "p50_us", "p99_us", "max_us", "passes",
                "most_per_pass");
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const LatencyFigures f = plates[i]->latencyFigures();
        std::printf("%-6zu %10llu %8lld %8lld %8lld %8llu %13u\n", i + 1, static_cast<unsigned long long>(f.reports),
                    static_cast<long long>(f.p50Micros), static_cast<long long>(f.p99Micros),
                    static_cast<long long>(f.maxMicros), static_cast<unsigned long long>(f.passes), f.mostPerPass);
    }
    for (std::size_t i = 0; i < plates.size(); ++i) plates[i]->unadvise(watchers[i].get());
    return completed == options.plates && lost == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ravurevare

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    return ravurevare::run(ravurevare::parse(argc, argv));
}
