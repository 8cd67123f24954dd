#include "platform/linux/input_pump.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace ravurevare::platform {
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
    if (epollFd_ >= 0) ::close(epollFd_);
}

std::shared_ptr<DrainedNode> InputPump::add(int fd, std::uint32_t depth, const ReportLayout& layout) {
    auto node = std::make_shared<DrainedNode>(depth, layout);
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wakeup{EPOLLIN, {nullptr}};
        if (wakeFd_ < 0 || epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeup) < 0)
            throw std::system_error(errno, std::generic_category(), "cannot start the input thread");
        thread_ = std::thread([this] { run(); });
    }
    epoll_event ready{EPOLLIN, {node.get()}};
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ready) < 0)
        throw std::system_error(errno, std::generic_category(), "cannot watch a hidraw node");
    sources_.push_back({fd, node});
    return node;
}

void InputPump::remove(const std::shared_ptr<DrainedNode>& node) {
    std::unique_lock lock(mutex_);
    for (const Source& source : sources_)
        if (source.node == node) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, source.fd, nullptr);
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
    constexpr int kEvents = 64;
    epoll_event events[kEvents];
    for (;;) {
        {
            // Nothing of a removed node is touched from here on.
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            sourcesSeen_ = sourcesVersion_;
            sourcesTaken_.notify_all();
        }
        const int count = ::epoll_wait(epollFd_, events, kEvents, -1);
        // The host's thread is woken once for the reports of several nodes: woken per report,
        // it would run a pass of its loop for each while this thread reads the next node. The
        // first report not yet announced waits at most kMostHeld (and the read under way).
        std::optional<std::chrono::steady_clock::time_point> heldSince;
        for (int i = 0; i < count; ++i) {
            if (heldSince && std::chrono::steady_clock::now() - *heldSince >= kMostHeld) {
                delivered_.notify_all();
                heldSince.reset();
            }
            if (events[i].data.ptr == nullptr) {
                std::uint64_t wakeups = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &wakeups, sizeof wakeups);
                continue;
            }
            Source source{-1, nullptr};
            {
                const std::lock_guard lock(mutex_);
                for (const Source& registered : sources_)
                    if (registered.node.get() == events[i].data.ptr) source = registered;
            }
            if (source.node && take(source, events[i].events) && !heldSince)
                heldSince = std::chrono::steady_clock::now();
        }
        if (heldSince) delivered_.notify_all();
    }
}

bool InputPump::take(const Source& source, std::uint32_t events) {
    // hidraw hands over a numbered report with its ID and an unnumbered one without: the ID 0
    // goes in front, as Windows has it. A report shorter than the descriptor says is padded
    // with zeros (and counted), never filled with what an earlier report left.
    std::uint8_t report[InputQueue::kLargestReport] = {};
    const ReportLayout& layout = source.node->layout;
    const std::size_t idBytes = layout.numbered ? 0 : 1;
    ssize_t size;
    do {
        size = ::read(source.fd, report + idBytes, sizeof report - idBytes);
    } while (size < 0 && errno == EINTR);
    int failure = 0;
    if (size == 0 || (size < 0 && errno != EAGAIN))
        failure = size == 0 ? EIO : errno;  // a node never ends: an end is a removal
    else if (size < 0 && (events & (EPOLLERR | EPOLLHUP)) != 0)
        failure = EIO;
    if (size < 0 && failure == 0) return false;

    const std::lock_guard lock(mutex_);
    if (size > 0) {
        const std::size_t received = static_cast<std::size_t>(size) + idBytes;
        const std::size_t expected = 1 + layout.inputLength;
        if (received < expected) ++source.node->shortReports;
        source.node->queue.push(report, std::max(received, expected), received);
    }
    if (failure != 0) {
        source.node->gone = true;
        source.node->errnum = failure;
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, source.fd, nullptr);  // it would report its hang-up forever
    }
    return true;
}

}  // namespace ravurevare::platform
