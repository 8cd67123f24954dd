/*
 * Runs the whole driver over the Linux backend on the given node paths and fills a ReaderTally in
 * the same shape as the bare readers' tallies. Each plate gets a FrameWatcher that tallies the
 * plate's frame sequence at every ForcesIn and marks itself done at TestDone. The host's thread
 * runs the message loop until every watcher is done or the deadline is reached. CPU is taken three
 * ways over one window: the given process clock, this thread's CPU clock and the backend I/O
 * thread's CPU time.
 */
#include "driver_reader.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/text.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "platform/linux/linux_system_calls.h"
#include "services/posix_message_loop.h"

namespace ravurevare::bench {
namespace {

// Takes a plate's forces as a host does, each frame in hand at its ForcesIn event.
class FrameWatcher : public PlateDeviceEvents {
public:
    FrameWatcher(const ZEL_HID_PlateDevice& plate, std::size_t index, const ArrivalLog& arrivals, std::int64_t frames)
        : plate_(plate), index_(index), arrivals_(arrivals) {
        // Reserving the run's frame count keeps the tally from reallocating while frames arrive.
        tally.reserve(static_cast<std::size_t>(frames));
    }
    // The sequence number is read back from the plate during the event; the forces and volts
    // themselves go unused.
    void ForcesIn(std::int32_t, Forces3, Volts3) override { tally.take(index_, plate_.frameSequence(), arrivals_); }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { done = true; }
    PlateTally tally;
    bool done = false;

private:
    const ZEL_HID_PlateDevice& plate_;
    std::size_t index_;
    const ArrivalLog& arrivals_;
};

// CPU of the calling thread only. runDriverReader calls it on the thread that runs the loop, which
// gives the host's share.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

ReaderTally runDriverReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                            const ReaderCpu& cpu) {
    platform::LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    AcquisitionLoop acquisitions(sys, loop);
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
    std::vector<std::unique_ptr<FrameWatcher>> watchers;
    for (const auto& path : paths) {
        plates.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
        // watchers.size() before the push is the new plate's index, so watcher i tallies as plate
        // i.
        watchers.push_back(std::make_unique<FrameWatcher>(*plates.back(), watchers.size(), arrivals, shape.framesPerPlate));
        plates.back()->advise(watchers.back().get());
        plates.back()->put_DevicePathName(text::widen(path));
        plates.back()->put_AD_Frequency(shape.rate);
    }
    const auto allDone = [&] {
        return std::all_of(watchers.begin(), watchers.end(), [](const auto& w) { return w->done; });
    };

    // As the bare readers: one USB frame read from the first plate, every plate started 200
    // frames after it; the window runs from the start commands to the last frame.
    const std::int32_t startFrame = (plates[0]->CMD_GetUSBFrame() + 200) % 2048;
    // The USB-frame query above falls outside this window, whereas the bare readers' windows
    // include it.
    const double cpuStart = cpu();
    const double hostStart = threadCpuSeconds();
    const std::chrono::nanoseconds ioStart = sys.ioThreadCpuTime();
    const auto wallStart = loop.clock().now();
    for (auto& plate : plates)
        plate->Acquisition_start(static_cast<std::int32_t>(shape.framesPerPlate), startFrame, false, true, 0, 0);
    // The deadline's count is passed to services::millis, so it is taken as milliseconds.
    loop.runUntil(allDone, wallStart + services::millis(static_cast<std::int64_t>(shape.deadline.count())));
    ReaderTally tally;
    tally.cpuSeconds = cpu() - cpuStart;
    tally.hostSeconds = threadCpuSeconds() - hostStart;
    tally.ioSeconds = std::chrono::duration<double>(sys.ioThreadCpuTime() - ioStart).count();
    // The loop clock's difference is divided by 1e6, so it is read as microseconds.
    tally.wallSeconds = static_cast<double>(loop.clock().now() - wallStart) / 1e6;
    for (const auto& watcher : watchers) tally.add(watcher->tally);
    tally.expected = shape.framesPerPlate * static_cast<std::int64_t>(plates.size());
    // watchers is declared after plates, so it is destroyed first; unadvising here leaves no plate
    // holding a pointer to a destroyed watcher.
    for (std::size_t i = 0; i < plates.size(); ++i) plates[i]->unadvise(watchers[i].get());
    return tally;
}

}  // namespace ravurevare::bench
