/*
 * Stands in for hidraw device nodes by intercepting open, openat and ioctl. Each listed path opens
 * one end of a SOCK_SEQPACKET pair, and a background thread holds the other end. That thread wakes
 * on a 1 ms timerfd, feeds bytes written by the reader into that path's simulated plate firmware,
 * and sends the plate's due reports back. One mutex covers open, ioctl and each frame, so a node's
 * kernel end is never swapped or closed while another of them is using it. The wrapped calls reach
 * the object only through activeNodes, which is set after the thread starts and cleared before it
 * is stopped.
 */
#include "socket_nodes.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

#include "common/plate_vendor_id.h"
#include "support/hidraw_emulation/emulated_hidraw_fs.h"

namespace ravurevare::bench {
namespace {
// Read by every wrapped call; while it is null they all go straight to the real C library calls.
std::atomic<SocketNodes*> activeNodes{nullptr};
// 1,000,000 ns is 1 ms, used both as the timer's first expiry and as its interval.
constexpr long kUsbFrameNanos = 1'000'000;
}  // namespace

struct SocketNodes::Node {
    std::string path;
    sim::Device* device = nullptr;
    int kernelEnd = -1;        // the stand-in's end of the open pair (-1: not open)
    // ioctl gets only the caller's descriptor number, so it fstats that descriptor and matches
    // this inode to find the node.
    ino_t readerInode = 0;     // the reader's end, to know it again in an ioctl
};

SocketNodes::SocketNodes(std::vector<std::string> paths) {
    for (auto& path : paths) {
        auto node = std::make_unique<Node>();
        node->path = std::move(path);
        // Each path gets its own plate on bus_; the vendor and product given here are what
        // HIDIOCGRAWINFO reports later.
        node->device = &bus_.plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
        nodes_.push_back(std::move(node));
    }
    usbFrames_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    const itimerspec everyFrame{{0, kUsbFrameNanos}, {0, kUsbFrameNanos}};
    // Throws before the thread exists and before activeNodes is set, so no wrapped call can see
    // this object.
    if (usbFrames_ < 0 || stop_ < 0 || ::timerfd_settime(usbFrames_, 0, &everyFrame, nullptr) != 0)
        throw std::runtime_error("cannot start the socket nodes' USB frame timer");
    thread_ = std::thread([this] { serve(); });
    // Published last so a wrapped call never reaches a half-built object.
    activeNodes.store(this);
}

SocketNodes::~SocketNodes() {
    // Cleared first so new wrapped calls go to the real ones before the descriptors below are
    // closed.
    activeNodes.store(nullptr);
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd makes it readable, which serve sees in its second pollfd.
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
    for (auto& node : nodes_)
        if (node->kernelEnd >= 0) ::close(node->kernelEnd);
    ::close(usbFrames_);
    ::close(stop_);
}

SocketNodes* SocketNodes::active() { return activeNodes.load(); }

void SocketNodes::logArrivals(ArrivalLog* arrivals) {
    const std::lock_guard lock(mutex_);
    arrivals_ = arrivals;
}

std::chrono::nanoseconds SocketNodes::threadCpuTime() {
    clockid_t clock{};
    timespec time{};
    // Returns a zero duration if the thread's clock cannot be read.
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || ::clock_gettime(clock, &time) != 0) return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// A node open once more replaces the earlier pair: one reader at a time, as the comparison's
// readers take turns.
int SocketNodes::open(const char* path, int flags) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& node) { return node->path == path; });
    if (found == nodes_.end()) return kNotOurs;
    Node& node = **found;
    int pair[2];
    // SEQPACKET keeps message boundaries, so each send arrives as one read, cut to the reader's
    // buffer.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // Only the reader's end follows the caller's O_NONBLOCK; the kernel end is always non-blocking
    // so a frame never stalls.
    if ((flags & O_NONBLOCK) != 0) ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
    ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    struct stat reader {};
    ::fstat(pair[0], &reader);
    // Closing the earlier kernel end gives the previous reader end-of-file.
    if (node.kernelEnd >= 0) ::close(node.kernelEnd);
    node.kernelEnd = pair[1];
    node.readerInode = reader.st_ino;
    return pair[0];
}

int SocketNodes::ioctl(int fd, unsigned long request, void* argument) {
    struct stat file {};
    // Non-sockets are turned away before the lock is taken, so ordinary ioctls cost only an fstat.
    if (::fstat(fd, &file) != 0 || !S_ISSOCK(file.st_mode)) return kNotOurs;
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& node) {
        // A node whose kernel end frame() has closed no longer answers, even for a matching inode.
        return node->kernelEnd >= 0 && node->readerInode == file.st_ino;
    });
    if (found == nodes_.end()) return kNotOurs;
    const std::vector<std::uint8_t> descriptor = platform::emulation::reportDescriptorOf({});
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int*>(argument) = static_cast<int>(descriptor.size());
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        auto* reply = static_cast<hidraw_report_descriptor*>(argument);
        // A buffer smaller than the descriptor gets EINVAL and nothing is copied.
        if (reply->size < descriptor.size()) return errno = EINVAL, -1;
        std::copy(descriptor.begin(), descriptor.end(), reply->value);
        return 0;
    }
    if (request == HIDIOCGRAWINFO) {
        auto* info = static_cast<hidraw_devinfo*>(argument);
        info->bustype = BUS_USB;
        info->vendor = static_cast<std::int16_t>((*found)->device->options.vendorId);
        info->product = static_cast<std::int16_t>((*found)->device->options.productId);
        return 0;
    }
    // Any other request fails with ENOTTY.
    errno = ENOTTY;
    return -1;
}

void SocketNodes::serve() {
    pollfd waits[] = {{usbFrames_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        // A failed poll, typically interrupted by a signal, is simply retried.
        if (::poll(waits, 2, -1) < 0) continue;  // EINTR
        // Stop is checked before the timer, so a pending frame is skipped at shutdown.
        if (waits[1].revents != 0) return;
        std::uint64_t frames = 0;
        // Reading resets the expiry count; several missed frames still lead to only one frame()
        // call.
        [[maybe_unused]] const ssize_t expired = ::read(usbFrames_, &frames, sizeof frames);
        frame();
    }
}

// One USB frame: the writes since the last go to the plates, then each plate's due reports go
// into its node. A node whose reader has gone is closed.
void SocketNodes::frame() {
    const std::lock_guard lock(mutex_);
    // Microseconds since construction, the firmware's time base.
    const sim::Micros now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    for (std::size_t index = 0; index < nodes_.size(); ++index) {
        Node& node = *nodes_[index];
        sim::PlateFirmware& firmware = *node.device->firmware;
        bool gone = false;
        // Drains every pending write; the buffer is zeroed each time, so a short write leaves
        // trailing zeros.
        for (sim::Report written{}; node.kernelEnd >= 0;) {
            written.fill(0);
            const ssize_t size = ::recv(node.kernelEnd, written.data(), written.size(), MSG_DONTWAIT);
            // Zero means the reader closed its end; a negative result, such as EAGAIN, means
            // nothing is left to read.
            if (size == 0) gone = true;
            if (size <= 0) break;
            firmware.receive(written, now);
        }
        sim::Report report;
        sim::Micros sentAt = 0;
        while (firmware.takeReport(now, report, sentAt)) {
            // The loop keeps taking reports even with no reader, so the firmware's queue still
            // empties.
            if (node.kernelEnd < 0 || gone) continue;  // no reader: the report is lost
            // Recorded before sending, so a report that then finds the socket full still appears
            // in the log.
            if (arrivals_ != nullptr) arrivals_->record(index, report.data());
            // An unnumbered report goes without its ID, as hidraw hands it over.
            if (::send(node.kernelEnd, report.data() + 1, report.size() - 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN)
                gone = true;
        }
        // Closing here means the next open of the path starts a fresh pair, and ioctl stops
        // matching this node.
        if (gone && node.kernelEnd >= 0) {
            ::close(node.kernelEnd);
            node.kernelEnd = -1;
        }
    }
}

}  // namespace ravurevare::bench

// The wrapped calls (-Wl,--wrap=open,--wrap=openat,--wrap=ioctl on the benchmark only).
namespace {
// A descriptor of the stand-in for the path, or SocketNodes::kNotOurs.
int openedStandIn(const char* path, int flags) {
    auto* nodes = ravurevare::bench::SocketNodes::active();
    // With no active SocketNodes every path counts as not ours.
    return nodes != nullptr ? nodes->open(path, flags) : ravurevare::bench::SocketNodes::kNotOurs;
}

// The mode an open's caller passed, where its flags say that it passed one.
mode_t modeOf(int flags, va_list arguments) {
    // The mode argument is read only when O_CREAT or O_TMPFILE says the caller passed one;
    // otherwise 0 is passed on.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}
}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int directory, const char* path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);

int __wrap_open(const char* path, int flags, ...) {
    if (const int fd = openedStandIn(path, flags); fd != ravurevare::bench::SocketNodes::kNotOurs) return fd;
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return __real_open(path, flags, mode);
}

int __wrap_openat(int directory, const char* path, int flags, ...) {
    if (const int fd = openedStandIn(path, flags); fd != ravurevare::bench::SocketNodes::kNotOurs) return fd;
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return __real_openat(directory, path, flags, mode);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    // The third argument is always taken as a pointer, which is what the three hidraw requests
    // use.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (auto* nodes = ravurevare::bench::SocketNodes::active()) {
        const int result = nodes->ioctl(fd, request, argument);
        if (result != ravurevare::bench::SocketNodes::kNotOurs) return result;
    }
    return __real_ioctl(fd, request, argument);
}
}
