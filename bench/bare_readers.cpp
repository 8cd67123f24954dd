/*
 * Runs the two bare readers the header describes over hidraw node paths and fills a ReaderTally
 * for each. Both share one start sequence through PlateLink, a pair of callables for writing a
 * command and waiting for a reply: the floor reader fills it with raw write and poll on its
 * descriptors, and the hidapi reader with hid_write and hid_read_timeout. Every report keeps byte
 * 0 as ID 0 and reads its 16 data bytes in after it, so isDataFrame and decode look at the same
 * offsets for both readers. Each timed window opens just before the start commands and closes
 * before the stop commands, and no plate counts more than its quota of frames.
 */
#include "bare_readers.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace ravurevare::bench {
namespace {

using protocol::Report;

// A report in the Windows layout (ID 0 first): the node takes it so, and reads give the 16
// data bytes of an unnumbered report, which go after the ID.
constexpr std::size_t kData = protocol::kReportDataBytes;
constexpr int kStartLeadFrames = 200;

// A zeroed report with only the command code in byte 1; byte 0 stays the report ID 0, and every
// argument byte stays zero until the caller sets it.
Report command(std::uint8_t code) {
    Report report{};
    report[1] = code;
    return report;
}

// The converter record of the rate, as the driver works it out: the highest turbo mode whose
// decimation fits, 512 * (decimation + 1) / (turbo * 10 MHz) seconds a frame; 5 V excitation.
Report converterRecordFor(float rate) {
    // Tries turbo 16, 8, 4, 2 and 1 in turn and keeps the first whose decimation is at most 8000,
    // or turbo 1 whatever its decimation. At 1000 frames/s, turbo 16 gives trunc(160000000 /
    // 512000) - 1 = 311 and stops at once; at 10 frames/s, turbo 16 and 8 give 31249 and 15624,
    // and turbo 4 gives 7811, which is kept.
    int turbo = 16;
    int decimation = 0;
    for (;; turbo /= 2) {
        decimation = static_cast<int>(std::trunc(turbo * 10'000'000.0 / (rate * 512.0))) - 1;
        if (decimation <= 8000 || turbo == 1) break;
    }
    // Byte 3 is fixed at 255, byte 4 takes the turbo mode, and the decimation goes little-endian
    // into bytes 5 and 6, so 311 becomes 0x37 then 0x01.
    Report report = command(protocol::command::kSetConverterRecord.code);
    report[3] = 255;
    report[4] = static_cast<std::uint8_t>(turbo);
    report[5] = static_cast<std::uint8_t>(decimation & 0xFF);
    report[6] = static_cast<std::uint8_t>(decimation >> 8);
    return report;
}

// How a reader writes a command to a plate and waits for a reply of a code.
struct PlateLink {
    // Writes one whole report, ID byte included, to the plate at that index; both readers'
    // versions ignore the write's result.
    std::function<void(std::size_t plate, const Report& report)> write;
    // False when no such reply came within a second.
    std::function<bool(std::size_t plate, std::uint8_t code, Report& reply)> awaitReply;
};

// Sends every plate the commands that start a run on one USB frame.
void startPlates(std::size_t plates, float rate, const PlateLink& link) {
    // Only the first plate is asked for its USB frame, and the start report built from it goes
    // unchanged to every plate. A missing reply throws before any plate has been started.
    link.write(0, command(protocol::command::kGetUsbFrame.code));
    Report reply{};
    if (!link.awaitReply(0, protocol::reply::kUsbFrame, reply)) throw std::runtime_error("no USB frame reply");
    // The reply carries the frame little-endian in bytes 2 and 3. Frame 528 gives 728 = 0x2D8, so
    // byte 3 gets 0xD8 and byte 4 gets 2 (if 728 is below kUsbFrameCount); only byte 4 is reduced
    // modulo kUsbFrameCount.
    const int startFrame = (reply[2] | (reply[3] << 8)) + kStartLeadFrames;
    Report start = command(protocol::command::kAcquisitionStart.code);
    start[2] = 1;
    start[3] = static_cast<std::uint8_t>(startFrame & 0xFF);
    start[4] = static_cast<std::uint8_t>((startFrame % protocol::kUsbFrameCount) >> 8);
    for (std::size_t plate = 0; plate < plates; ++plate) {
        // Each plate gets wake, converter record and start in that order, all three before the
        // next plate gets any.
        link.write(plate, command(protocol::command::kConverterSleep.code));  // byte 2 = 0: awake
        link.write(plate, converterRecordFor(rate));
        link.write(plate, start);
    }
}

void stopPlates(std::size_t plates, const PlateLink& link) {
    for (std::size_t plate = 0; plate < plates; ++plate) link.write(plate, command(protocol::command::kAcquisitionStop.code));
}

// Threads of this process now.
int processThreads() {
    int threads = 0;
    // Counts the entries of /proc/self/task, one per thread of the process, so it works only on
    // Linux.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

bool isDataFrame(const std::uint8_t* report, ssize_t dataBytes) {
    // A data frame is exactly kData bytes read in after the ID slot, with the data-frame code in
    // byte 1. A timeout, an error or a read of any other length fails the size test.
    return dataBytes == static_cast<ssize_t>(kData) && report[1] == protocol::reply::kDataFrame;
}

protocol::DecodedFrame decode(const std::uint8_t* report) {
    // The masks are built on the first call and shared from then on. Initialising a function-local
    // static is thread-safe, and the hidapi reader's threads call this at the same time. The span
    // starts at byte 0, so the ID byte is part of what decodeFrame sees.
    static const protocol::ResolutionMasks masks = protocol::resolutionMasks(24);
    return protocol::decodeFrame(protocol::FrameBytes(report, protocol::kReportBytes), masks);
}

}  // namespace

ReaderTally runFloorReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                           const ReaderCpu& cpu) {
    std::vector<int> fds;
    for (const auto& path : paths) {
        // Non-blocking, so a read on a node with nothing queued returns at once instead of holding
        // the single thread.
        const int fd = ::openat(AT_FDCWD, path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("floor: cannot open " + path);
        fds.push_back(fd);
    }
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Each node is registered level-triggered with its index as the event data. One read per
        // wake-up is then enough: a node that still has reports queued is reported again by the
        // next epoll_wait.
        epoll_event ready{EPOLLIN, {}};
        ready.data.u64 = i;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &ready);
    }
    const PlateLink link{
        [&](std::size_t plate, const Report& report) {
            [[maybe_unused]] const ssize_t written = ::write(fds[plate], report.data(), report.size());
        },
        [&](std::size_t plate, std::uint8_t code, Report& reply) {
            // Waits up to a second in 10 ms polls. Any report read here with another code, data
            // frames included, is dropped.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until) {
                pollfd wait{fds[plate], POLLIN, 0};
                if (::poll(&wait, 1, 10) <= 0) continue;
                if (::read(fds[plate], reply.data() + 1, kData) > 0 && reply[1] == code) return true;
            }
            return false;
        }};

    std::vector<PlateTally> plates(paths.size());
    // Reserving the full count up front keeps reallocation out of the timed loop.
    for (auto& plate : plates) plate.reserve(static_cast<std::size_t>(shape.framesPerPlate));
    CountsRing ring;
    // The window opens before startPlates, so the USB-frame exchange and the start writes count in
    // this reader's CPU and wall time.
    const double cpuStart = cpu();
    const auto wallStart = std::chrono::steady_clock::now();
    startPlates(fds.size(), shape.rate, link);
    std::size_t complete = 0;
    epoll_event events[64];
    std::uint8_t report[1 + 64] = {};
    // The 100 ms timeout of epoll_wait bounds how late the deadline check runs when no node is
    // ready.
    while (complete < plates.size() && std::chrono::steady_clock::now() - wallStart < shape.deadline) {
        const int count = ::epoll_wait(epoll, events, 64, 100);
        for (int i = 0; i < count; ++i) {
            const auto plate = static_cast<std::size_t>(events[i].data.u64);
            const ssize_t size = ::read(fds[plate], report + 1, sizeof report - 1);
            // Frames past a plate's quota are read and then dropped, so complete rises exactly
            // once per plate.
            if (!isDataFrame(report, size) || plates[plate].frames() >= shape.framesPerPlate) continue;
            const protocol::DecodedFrame frame = decode(report);
            ring.store(frame);
            plates[plate].take(plate, frame.sequence, arrivals);
            if (plates[plate].frames() == shape.framesPerPlate) ++complete;
        }
    }
    ReaderTally tally;
    // The figures are taken before stopPlates, so the stop writes fall outside the window.
    tally.cpuSeconds = cpu() - cpuStart;
    tally.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    tally.keptCounts = ring.total();
    stopPlates(fds.size(), link);
    for (const auto& plate : plates) tally.add(plate);
    tally.expected = shape.framesPerPlate * static_cast<std::int64_t>(plates.size());
    ::close(epoll);
    for (const int fd : fds) ::close(fd);
    return tally;
}

ReaderTally runHidapiReader(const std::vector<std::string>& paths, const RunShape& shape, const ArrivalLog& arrivals,
                            const ReaderCpu& cpu) {
    // Threads are counted before hid_init and again after every device is open; the difference is
    // the number of threads the library itself started.
    const int threadsBefore = processThreads();
    if (hid_init() != 0) throw std::runtime_error("hidapi: hid_init failed");
    std::vector<hid_device*> devices;
    for (const auto& path : paths) {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) throw std::runtime_error("hidapi: cannot open " + path);
        devices.push_back(device);
    }
    const PlateLink link{
        [&](std::size_t plate, const Report& report) { hid_write(devices[plate], report.data(), report.size()); },
        [&](std::size_t plate, std::uint8_t code, Report& reply) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until)
                if (hid_read_timeout(devices[plate], reply.data() + 1, kData, 10) > 0 && reply[1] == code) return true;
            return false;
        }};

    const int libraryThreads = processThreads() - threadsBefore;
    std::vector<PlateTally> plates(paths.size());
    std::vector<std::int64_t> kept(paths.size());
    const double cpuStart = cpu();
    const auto wallStart = std::chrono::steady_clock::now();
    // Each reader thread writes only its own slots of plates and kept, and both vectors are sized
    // before any thread starts, so they need no lock.
    const auto readPlate = [&](std::size_t plate) {
        PlateTally& tally = plates[plate];
        tally.reserve(static_cast<std::size_t>(shape.framesPerPlate));
        CountsRing ring;
        std::uint8_t report[1 + 64] = {};
        while (tally.frames() < shape.framesPerPlate && std::chrono::steady_clock::now() - wallStart < shape.deadline) {
            const int size = hid_read_timeout(devices[plate], report + 1, sizeof report - 1, 100);
            // A timeout returns 0 and fails isDataFrame, so the loop goes on; a negative result, a
            // read error, ends this plate's thread with what it has so far.
            if (size < 0) break;
            if (!isDataFrame(report, size)) continue;
            const protocol::DecodedFrame frame = decode(report);
            ring.store(frame);
            tally.take(plate, frame.sequence, arrivals);
        }
        kept[plate] = ring.total();
    };
    // The start is written from this thread before the readers run: their first wait is for the
    // plates' first frames, 200 USB frames ahead.
    startPlates(devices.size(), shape.rate, link);
    std::vector<std::thread> readers;
    for (std::size_t plate = 0; plate < devices.size(); ++plate) readers.emplace_back(readPlate, plate);
    // All threads are joined before any figure is read, so plates and kept are complete.
    for (auto& reader : readers) reader.join();

    ReaderTally tally;
    tally.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    tally.cpuSeconds = cpu() - cpuStart;
    tally.libraryThreads = libraryThreads;
    for (const std::int64_t sum : kept) tally.keptCounts += sum;
    // As in the floor reader, the stop comes after the figures are taken; every device is closed
    // before hid_exit.
    stopPlates(devices.size(), link);
    for (const auto& plate : plates) tally.add(plate);
    tally.expected = shape.framesPerPlate * static_cast<std::int64_t>(plates.size());
    for (hid_device* device : devices) hid_close(device);
    hid_exit();
    return tally;
}

}  // namespace ravurevare::bench
