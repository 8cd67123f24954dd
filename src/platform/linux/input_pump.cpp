#include "platform/linux/input_pump.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace ravurevare::platform {
namespace {

// Reports read from one node before they are handed over under the lock.
constexpr std::size_t kBatch = 32;

struct Batch {
    std::array<std::array<std::uint8_t, InputQueue::kLargestReport>, kBatch> reports;
    std::array<std::size_t, kBatch> sizes;
    std::size_t count = 0;
};

}  // namespace

InputPump::~InputPump() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::shared_ptr<DrainedNode> InputPump::add(int fd, std::uint32_t depth) {
    auto node = std::make_shared<DrainedNode>(depth);
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        thread_ = std::thread([this] { run(); });
    }
    sources_.push_back({fd, node});
    ++sourcesVersion_;
    wake();
    return node;
}

void InputPump::remove(const std::shared_ptr<DrainedNode>& node) {
    std::unique_lock lock(mutex_);
    std::erase_if(sources_, [&](const Source& source) { return source.node == node; });
    const std::uint64_t version = ++sourcesVersion_;
    wake();
    sourcesTaken_.wait(lock, [&] { return sourcesSeen_ >= version; });
}

void InputPump::waitForDelivery(std::unique_lock<std::mutex>& lock, const Deadline& deadline) {
    if (deadline)
        delivered_.wait_until(lock, *deadline);
    else
        delivered_.wait(lock);
}

std::chrono::nanoseconds InputPump::threadCpuTime() {
    if (!thread_.joinable()) return {};
    clockid_t clock{};
    timespec time{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || ::clock_gettime(clock, &time) != 0) return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void InputPump::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void InputPump::run() {
    std::vector<pollfd> polled;
    std::vector<std::shared_ptr<DrainedNode>> nodes;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (sourcesSeen_ != sourcesVersion_) {
                polled.assign(1, pollfd{wakeFd_, POLLIN, 0});
                nodes.assign(1, nullptr);
                for (const Source& source : sources_) {
                    // A node found gone stays out of the poll: it would report its hang-up forever.
                    polled.push_back({source.node->gone ? -1 : source.fd, POLLIN, 0});
                    nodes.push_back(source.node);
                }
                sourcesSeen_ = sourcesVersion_;
                sourcesTaken_.notify_all();
            }
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;  // EINTR
        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            drain(polled[i].fd, *nodes[i], polled[i].revents);
            if (nodes[i]->gone) polled[i].fd = -1;
        }
    }
}

void InputPump::drain(int fd, DrainedNode& node, short revents) {
    Batch batch;
    int failure = 0;
    for (;;) {
        auto& report = batch.reports[batch.count];
        // Plates number no reports: hidraw hands over the data alone, and the report ID 0 goes
        // in front as Windows has it.
        report[0] = 0;
        const ssize_t size = ::read(fd, report.data() + 1, report.size() - 1);
        if (size > 0) {
            batch.sizes[batch.count] = static_cast<std::size_t>(size) + 1;
            if (++batch.count < kBatch) continue;
        } else if (size < 0 && errno == EINTR) {
            continue;
        } else if (size < 0 && errno == EAGAIN) {
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) failure = EIO;
        } else {
            failure = size == 0 ? EIO : errno;  // a node never ends; an end is a removal
        }
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < batch.count; ++i) node.queue.push(batch.reports[i].data(), batch.sizes[i]);
        const bool full = batch.count == kBatch;
        batch.count = 0;
        if (failure != 0) {
            node.gone = true;
            node.errnum = failure;
        }
        delivered_.notify_all();
        if (!full) return;
    }
}

}  // namespace ravurevare::platform
