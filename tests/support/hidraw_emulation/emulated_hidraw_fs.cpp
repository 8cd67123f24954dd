#define FUSE_USE_VERSION 35
#include "support/hidraw_emulation/emulated_hidraw_fs.h"

#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <stdexcept>

namespace ravurevare::platform::emulation {

namespace {
constexpr fuse_ino_t kRootInode = 1;
constexpr fuse_ino_t kProbeInode = 2;
constexpr fuse_ino_t kFirstNodeInode = 3;
constexpr const char* kProbeName = ".probe";
constexpr std::size_t kReportData = 16;  // a plate's report without its ID byte
constexpr auto kUsbFrame = std::chrono::nanoseconds(std::chrono::milliseconds(1));
// usbhid sends an output report with usb_interrupt_msg: about a USB frame when the device takes
// it, the USB stack's USB_CTRL_SET_TIMEOUT (5000 ms) before ETIMEDOUT when it does not.
constexpr sim::Micros kWriteTime = 1000;
constexpr sim::Micros kWriteRefusedAfter = 5000000;
// The first open of a device starts its input polling, and usbhid_open then sleeps 50 ms so that
// reports held while no one listened are dropped; hidraw_open holds its global lock meanwhile,
// so opens wait for each other.
constexpr sim::Micros kFirstOpenSleep = 50000;
// What libfuse itself reads requests into: the largest write it negotiates, and the headers.
const std::size_t kRequestBuffer = 256 * static_cast<std::size_t>(::getpagesize()) + 4096;
}  // namespace

// A write the emulated kernel has not answered yet: the writer waits in write() meanwhile.
struct HeldWrite {
    fuse_req_t request;
    sim::Report report;
    std::size_t size;
    sim::Micros due;
    bool refused;
    bool ignored = false;  // goes out, but the plate does not take it for a command
};

// An open the emulated kernel has not answered yet.
struct EmulatedHidrawFs::HeldOpen {
    fuse_req_t request;
    fuse_file_info info;
    EmulatedHidrawFs::Node* node;
    sim::Micros due;
};

std::vector<std::uint8_t> reportDescriptorOf(const NodeFormat& format) {
    if (!format.plateDescriptor) {
        // A keyboard: generic desktop page, 8-byte input report, no output report.
        return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};
    }
    // Vendor-defined page; one input and one output report of 16 bytes.
    std::vector<std::uint8_t> bytes = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (format.reportId != 0) bytes.insert(bytes.end(), {0x85, format.reportId});
    bytes.insert(bytes.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x10, 0x09, 0x01, 0x81, 0x02,
                               0x95, 0x10, 0x09, 0x01, 0x91, 0x02, 0xC0});
    return bytes;
}

struct EmulatedHidrawFs::Node {
    std::string name;
    sim::Device* device = nullptr;
    NodeFormat format;
    bool present = true;
    int openError = 0;  // what opens fail with (0: they succeed)
    std::uint64_t drops = 0;
    int opens = 0;
    std::deque<HeldWrite> writes;  // one at a time on the wire, in order
};

struct EmulatedHidrawFs::OpenFile {
    Node* node = nullptr;
    std::deque<std::vector<std::uint8_t>> queue;  // each report at the length it was sent
    fuse_pollhandle* pollHandle = nullptr;
};

void EmulatedHidrawFs::notify(OpenFile& file) {
    if (file.pollHandle == nullptr) return;
    fuse_lowlevel_notify_poll(file.pollHandle);
    fuse_pollhandle_destroy(file.pollHandle);
    file.pollHandle = nullptr;
}

// The FUSE requests, each answered at once under the file system's lock.
struct FsOperations {
    static EmulatedHidrawFs& fs(fuse_req_t req) { return *static_cast<EmulatedHidrawFs*>(fuse_req_userdata(req)); }

    static EmulatedHidrawFs::Node* node(EmulatedHidrawFs& fs, fuse_ino_t inode) {
        if (inode < kFirstNodeInode || inode - kFirstNodeInode >= fs.nodes_.size()) return nullptr;
        return fs.nodes_[inode - kFirstNodeInode].get();
    }

    static struct stat attributes(fuse_ino_t inode) {
        struct stat st {};
        st.st_ino = inode;
        st.st_mode = inode == kRootInode ? S_IFDIR | 0755 : S_IFREG | 0666;
        st.st_nlink = inode == kRootInode ? 2 : 1;
        return st;
    }

    static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        if (parent == kRootInode && std::strcmp(name, kProbeName) == 0) {
            fuse_entry_param entry{};
            entry.ino = kProbeInode;
            entry.attr = attributes(entry.ino);
            return void(fuse_reply_entry(req, &entry));
        }
        for (std::size_t i = 0; parent == kRootInode && i < self.nodes_.size(); ++i) {
            if (self.nodes_[i]->name != name || !self.nodes_[i]->present) continue;
            fuse_entry_param entry{};
            entry.ino = kFirstNodeInode + i;
            entry.attr = attributes(entry.ino);
            fuse_reply_entry(req, &entry);  // timeouts 0: an unplugged node is gone at once
            return;
        }
        fuse_reply_err(req, ENOENT);
    }

    static void getattr(fuse_req_t req, fuse_ino_t inode, fuse_file_info*) {
        const struct stat st = attributes(inode);
        fuse_reply_attr(req, &st, 0);
    }

    // Answered from the USB frame loop once the kernel's open would have returned.
    static void open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* info) {
        if (inode == kProbeInode) return void(fuse_reply_open(req, info));
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        EmulatedHidrawFs::Node* target = node(self, inode);
        if (target == nullptr || !target->present) return void(fuse_reply_err(req, ENODEV));
        ++target->opens;
        if (target->openError != 0) return void(fuse_reply_err(req, target->openError));
        const bool first = std::none_of(self.openFiles_.begin(), self.openFiles_.end(),
                                        [&](const auto& open) { return open.node == target; }) &&
                           std::none_of(self.heldOpens_.begin(), self.heldOpens_.end(),
                                        [&](const EmulatedHidrawFs::HeldOpen& held) { return held.node == target; });
        sim::Micros due = self.now();
        if (!self.heldOpens_.empty()) due = std::max(due, self.heldOpens_.back().due);
        if (first) due += kFirstOpenSleep;
        self.heldOpens_.push_back({req, *info, target, due});
    }

    static EmulatedHidrawFs::OpenFile& file(fuse_file_info* info) {
        return *reinterpret_cast<EmulatedHidrawFs::OpenFile*>(info->fh);
    }

    static void release(fuse_req_t req, fuse_ino_t inode, fuse_file_info* info) {
        if (inode == kProbeInode) return void(fuse_reply_err(req, 0));
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        EmulatedHidrawFs::OpenFile* closed = &file(info);
        if (closed->pollHandle != nullptr) fuse_pollhandle_destroy(closed->pollHandle);
        self.openFiles_.remove_if([closed](const EmulatedHidrawFs::OpenFile& f) { return &f == closed; });
        fuse_reply_err(req, 0);
    }

    static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info* info) {
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        EmulatedHidrawFs::OpenFile& reader = file(info);
        // What was queued before the device left is still read; EIO comes after it.
        if (reader.queue.empty()) return void(fuse_reply_err(req, reader.node->present ? EAGAIN : EIO));
        const auto report = reader.queue.front();
        reader.queue.pop_front();
        fuse_reply_buf(req, reinterpret_cast<const char*>(report.data()), std::min(size, report.size()));
    }

    // The report goes out when the wire has taken it: the write is answered then, from the
    // USB frame loop, and the writer waits as it waits in usbhid.
    static void write(fuse_req_t req, fuse_ino_t, const char* buffer, size_t size, off_t, fuse_file_info* info) {
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        EmulatedHidrawFs::Node& target = *file(info).node;
        if (!target.present) return void(fuse_reply_err(req, ENODEV));
        HeldWrite write{req, {}, size, self.now(), false};
        std::memcpy(write.report.data(), buffer, std::min(size, write.report.size()));
        const sim::PlateFirmware* firmware = target.device->firmware.get();
        write.refused = firmware != nullptr && !firmware->acceptsWrite(write.report);
        // A numbered plate takes only its own output report; usbhid sends a report ID 0 as an
        // unnumbered report, which such a plate does not understand.
        write.ignored = target.format.reportId != 0 && write.report[0] != target.format.reportId;
        if (!target.writes.empty()) write.due = std::max(write.due, target.writes.back().due);
        write.due += write.refused ? kWriteRefusedAfter : kWriteTime;
        target.writes.push_back(write);
    }

    static void ioctl(fuse_req_t req, fuse_ino_t, unsigned int command, void*, fuse_file_info* info, unsigned,
                      const void*, size_t, size_t) {
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        const EmulatedHidrawFs::Node& target = *file(info).node;
        if (!target.present) return void(fuse_reply_err(req, ENODEV));
        if (command == static_cast<unsigned int>(HIDIOCGRAWINFO)) {
            hidraw_devinfo devinfo{};
            devinfo.bustype = BUS_USB;
            devinfo.vendor = static_cast<std::int16_t>(target.device->options.vendorId);
            devinfo.product = static_cast<std::int16_t>(target.device->options.productId);
            return void(fuse_reply_ioctl(req, 0, &devinfo, sizeof devinfo));
        }
        const std::vector<std::uint8_t> descriptor = reportDescriptorOf(target.format);
        if (command == static_cast<unsigned int>(HIDIOCGRDESCSIZE)) {
            const int size = static_cast<int>(descriptor.size());
            return void(fuse_reply_ioctl(req, 0, &size, sizeof size));
        }
        if (command == static_cast<unsigned int>(HIDIOCGRDESC)) {
            // FUSE passes no input to an _IOR request: the whole descriptor goes back, its size
            // in front (hidraw leaves the caller's size there, which names the same length).
            hidraw_report_descriptor reply{};
            reply.size = static_cast<std::uint32_t>(descriptor.size());
            std::copy(descriptor.begin(), descriptor.end(), reply.value);
            return void(fuse_reply_ioctl(req, 0, &reply, sizeof reply));
        }
        fuse_reply_err(req, ENOTTY);
    }

    static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info* info, fuse_pollhandle* pollHandle) {
        EmulatedHidrawFs& self = fs(req);
        const std::lock_guard lock(self.mutex_);
        EmulatedHidrawFs::OpenFile& polled = file(info);
        if (pollHandle != nullptr) {
            if (polled.pollHandle != nullptr) fuse_pollhandle_destroy(polled.pollHandle);
            polled.pollHandle = pollHandle;
        }
        unsigned events = POLLOUT | POLLWRNORM;
        if (!polled.node->present) events |= POLLERR | POLLHUP;
        if (!polled.queue.empty()) events |= POLLIN | POLLRDNORM;
        fuse_reply_poll(req, events);
    }
};

EmulatedHidrawFs::EmulatedHidrawFs() : start_(std::chrono::steady_clock::now()) {
    char directory[] = "/tmp/ravurevare-hidraw.XXXXXX";
    if (::mkdtemp(directory) == nullptr) throw std::runtime_error("cannot make a mount point under /tmp");
    mountPoint_ = directory;

    static const fuse_lowlevel_ops operations = [] {
        fuse_lowlevel_ops ops{};
        ops.lookup = FsOperations::lookup;
        ops.getattr = FsOperations::getattr;
        ops.open = FsOperations::open;
        ops.release = FsOperations::release;
        ops.read = FsOperations::read;
        ops.write = FsOperations::write;
        ops.ioctl = FsOperations::ioctl;
        ops.poll = FsOperations::poll;
        return ops;
    }();
    char program[] = "ravurevare-emulated-hidraw";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    session_ = fuse_session_new(&args, &operations, sizeof operations, this);
    fuse_opt_free_args(&args);  // the session may have added to them
    if (session_ == nullptr || fuse_session_mount(session_, mountPoint_.c_str()) != 0) {
        if (session_ != nullptr) fuse_session_destroy(session_);
        ::rmdir(mountPoint_.c_str());
        throw std::runtime_error("cannot mount the emulated hidraw file system (FUSE) on " + mountPoint_);
    }
    // A hidraw node is a character device: its reads and writes do not wait for each other. A
    // regular file's do (the kernel's file-position lock), unless it is opened as a stream, which
    // libfuse cannot ask for: its replies to opens get the flag on their way out.
    static const fuse_custom_io streamOpens = [] {
        fuse_custom_io io{};
        io.writev = [](int fd, iovec* iov, int count, void* userdata) -> ssize_t {
            auto& self = *static_cast<EmulatedHidrawFs*>(userdata);
            const auto* header = static_cast<const fuse_out_header*>(iov[0].iov_base);
            if (self.openRequests_.erase(header->unique) != 0 && header->error == 0 && count > 1 &&
                iov[1].iov_len >= sizeof(fuse_open_out))
                static_cast<fuse_open_out*>(iov[1].iov_base)->open_flags |= FOPEN_STREAM;
            return ::syscall(SYS_writev, fd, iov, count);
        };
        io.read = [](int fd, void* buffer, size_t size, void*) -> ssize_t {
            return ::syscall(SYS_read, fd, buffer, size);
        };
        return io;
    }();
    if (fuse_session_custom_io(session_, &streamOpens, fuse_session_fd(session_)) != 0) {
        fuse_session_unmount(session_);
        fuse_session_destroy(session_);
        ::rmdir(mountPoint_.c_str());
        throw std::runtime_error("cannot take over the emulated hidraw file system's replies");
    }
    usbFrames_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec everyFrame{{0, kUsbFrame.count()}, {0, kUsbFrame.count()}};
    if (usbFrames_ < 0 || ::timerfd_settime(usbFrames_, 0, &everyFrame, nullptr) != 0) {
        fuse_session_unmount(session_);
        fuse_session_destroy(session_);
        ::rmdir(mountPoint_.c_str());
        throw std::runtime_error("cannot start the emulated USB frame timer");
    }
    thread_ = std::thread([this] { serve(); });
    // A process that ends with a node open closes it after this file system's thread is gone.
    // The kernel would wait for the answer to its flush request for good, unless it has learnt
    // that the file system takes none: the probe's close teaches it.
    ::close(::open((mountPoint_ + "/" + kProbeName).c_str(), O_RDONLY | O_CLOEXEC));
}

EmulatedHidrawFs::~EmulatedHidrawFs() {
    {
        const std::lock_guard lock(mutex_);
        for (auto& node : nodes_) answerHeldWrites(*node, ENODEV);
        for (const HeldOpen& open : heldOpens_) fuse_reply_err(open.request, ENODEV);
        heldOpens_.clear();
    }
    fuse_session_exit(session_);
    fuse_session_unmount(session_);  // wakes the thread's wait with a hang-up
    thread_.join();
    ::close(usbFrames_);
    for (OpenFile& file : openFiles_)
        if (file.pollHandle != nullptr) fuse_pollhandle_destroy(file.pollHandle);
    fuse_session_destroy(session_);
    ::rmdir(mountPoint_.c_str());
}

sim::Micros EmulatedHidrawFs::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
}

EmulatedHidrawFs::Node* EmulatedHidrawFs::findNode(const std::string& name) {
    for (auto& node : nodes_)
        if (node->name == name && node->present) return node.get();
    throw std::invalid_argument("no emulated hidraw node " + name);
}

std::string EmulatedHidrawFs::addNode(const std::string& name, sim::Device& device) {
    const std::lock_guard lock(mutex_);
    auto node = std::make_unique<Node>();
    node->name = name;
    node->device = &device;
    nodes_.push_back(std::move(node));
    return mountPoint_ + "/" + name;
}

void EmulatedHidrawFs::answerHeldWrites(Node& node, int errnum) {
    for (const HeldWrite& write : node.writes) fuse_reply_err(write.request, errnum);
    node.writes.clear();
}

void EmulatedHidrawFs::unplugNode(const std::string& name) {
    const std::lock_guard lock(mutex_);
    Node* node = findNode(name);
    node->present = false;
    answerHeldWrites(*node, ESHUTDOWN);  // the USB core kills the transfer under way
    for (OpenFile& file : openFiles_)
        if (file.node == node) notify(file);
}

void EmulatedHidrawFs::refuseOpens(const std::string& name, int errnum) {
    const std::lock_guard lock(mutex_);
    findNode(name)->openError = errnum;
}

void EmulatedHidrawFs::setFormat(const std::string& name, const NodeFormat& format) {
    const std::lock_guard lock(mutex_);
    findNode(name)->format = format;
}

int EmulatedHidrawFs::opens(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return findNode(name)->opens;
}

std::size_t EmulatedHidrawFs::heldWrites(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return findNode(name)->writes.size();
}

std::uint64_t EmulatedHidrawFs::kernelDrops(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return findNode(name)->drops;
}

void EmulatedHidrawFs::observeDeliveries(DeliveryObserver observer) {
    const std::lock_guard lock(mutex_);
    deliveryObserver_ = std::move(observer);
}

std::chrono::nanoseconds EmulatedHidrawFs::threadCpuTime() {
    clockid_t clock{};
    timespec time{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || ::clock_gettime(clock, &time) != 0) return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void EmulatedHidrawFs::withDevices(const std::function<void()>& change) {
    const std::lock_guard lock(mutex_);
    change();
}

// One thread is the emulated kernel: it answers the FUSE requests as they come and, once per USB
// frame, moves the reports the plates have sent into the open files' queues. Doing both in turn
// keeps the reports and the requests in order without a second thread to wake and to lock out.
void EmulatedHidrawFs::serve() {
    const int fuseFd = fuse_session_fd(session_);
    // The kernel hands over no request unless the buffer can hold the largest write.
    std::vector<char> buffer(kRequestBuffer);
    pollfd waits[] = {{fuseFd, POLLIN, 0}, {usbFrames_, POLLIN, 0}};
    while (!fuse_session_exited(session_)) {
        if (::poll(waits, 2, -1) < 0) continue;  // EINTR
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t frames = 0;
            [[maybe_unused]] const ssize_t expired = ::syscall(SYS_read, usbFrames_, &frames, sizeof frames);
            finishOpens();
            finishWrites();
            deliverReports();
        }
        if (waits[0].revents == 0) continue;
        // The system call itself: read() under umockdev's preload library masks all signals and
        // back and takes a process-wide lock, doubling the system calls of every request.
        const ssize_t size = ::syscall(SYS_read, fuseFd, buffer.data(), buffer.size());
        if (size < 0 && errno == ENODEV) break;  // unmounted
        if (size <= 0) continue;                  // EINTR, EAGAIN, or a request interrupted (ENOENT)
        if (static_cast<std::size_t>(size) >= sizeof(fuse_in_header)) {
            const auto* header = reinterpret_cast<const fuse_in_header*>(buffer.data());
            if (header->opcode == FUSE_OPEN) openRequests_.insert(header->unique);
        }
        fuse_buf request{};
        request.mem = buffer.data();
        request.size = static_cast<std::size_t>(size);
        fuse_session_process_buf(session_, &request);
    }
}

void EmulatedHidrawFs::finishOpens() {
    const std::lock_guard lock(mutex_);
    const sim::Micros until = now();
    while (!heldOpens_.empty() && heldOpens_.front().due <= until) {
        HeldOpen open = heldOpens_.front();
        heldOpens_.pop_front();
        if (!open.node->present) {
            fuse_reply_err(open.request, ENODEV);
            continue;
        }
        auto& file = openFiles_.emplace_back();
        file.node = open.node;
        open.info.fh = reinterpret_cast<std::uint64_t>(&file);
        open.info.direct_io = 1;  // every read and write reaches us as it was made
        open.info.nonseekable = 1;
        fuse_reply_open(open.request, &open.info);
    }
}

void EmulatedHidrawFs::finishWrites() {
    const std::lock_guard lock(mutex_);
    const sim::Micros until = now();
    for (auto& node : nodes_) {
        while (!node->writes.empty() && node->writes.front().due <= until) {
            const HeldWrite write = node->writes.front();
            node->writes.pop_front();
            if (write.refused) {
                fuse_reply_err(write.request, ETIMEDOUT);
                continue;
            }
            sim::PlateFirmware* firmware = node->device->firmware.get();
            if (firmware != nullptr && !write.ignored) firmware->receive(write.report, write.due);
            fuse_reply_write(write.request, write.size);
        }
    }
}

// A report is lost where its reader left the queue full since the last USB frame, as the
// kernel drops it. When this thread itself comes late (a busy machine), the reports sent
// meanwhile would still be in the device on a real bus, whose host controller takes one per
// poll: they wait in the plate until the next frame rather than overflow, in one burst, a queue
// its reader had no time to empty.
void EmulatedHidrawFs::deliverReports() {
    const std::lock_guard lock(mutex_);
    const sim::Micros until = now();
    const auto full = [](const OpenFile& file) { return file.queue.size() == kKernelQueue - 1; };
    for (std::size_t index = 0; index < nodes_.size(); ++index) {
        const auto& node = nodes_[index];
        sim::PlateFirmware* firmware = node->device->firmware.get();
        if (!node->present || firmware == nullptr) continue;
        std::vector<std::pair<OpenFile*, bool>> readers;  // each with: full since the last frame
        for (OpenFile& file : openFiles_)
            if (file.node == node.get()) readers.emplace_back(&file, full(file));
        const auto filledNow = [&] {
            return std::any_of(readers.begin(), readers.end(),
                               [&](const auto& reader) { return !reader.second && full(*reader.first); });
        };
        sim::Report report;
        sim::Micros sentAt = 0;
        while (!filledNow() && firmware->takeReport(until, report, sentAt)) {
            if (deliveryObserver_ && !readers.empty()) deliveryObserver_(index, report);
            for (const auto& [file, fullSinceLastFrame] : readers) {
                if (fullSinceLastFrame) {
                    ++node->drops;  // the ring's last slot stays free: the newest report is lost
                    continue;
                }
                // hidraw hands over a numbered report with its ID, an unnumbered one without.
                const NodeFormat& format = node->format;
                auto& queued = file->queue.emplace_back();
                if (format.reportId != 0) queued.push_back(format.reportId);
                queued.insert(queued.end(), report.begin() + 1, report.begin() + 1 + std::min(format.inputLength, kReportData));
                notify(*file);
            }
        }
    }
}

}  // namespace ravurevare::platform::emulation
