#include "platform/linux/input_pump.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>

namespace ravurevare::platform {

using Clock = std::chrono::steady_clock;

InputPump::~InputPump() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            setTimer(Clock::now());
        }
        wake();
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (timerFd_ >= 0) ::close(timerFd_);
    if (epollFd_ >= 0) ::close(epollFd_);
}

std::shared_ptr<DrainedNode> InputPump::add(int fd, std::uint32_t depth, const ReportLayout& layout) {
    auto node = std::make_shared<DrainedNode>(depth, layout);
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);  // the steady clock's
        epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wakeup{EPOLLIN, {nullptr}};
        if (wakeFd_ < 0 || timerFd_ < 0 || epollFd_ < 0 || ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeup) < 0)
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
    // The host's thread is here, not reading; the I/O thread may be, if it holds the reading.
    if (reader_ != Reader::ioThread) return;
    wake();
    sourcesTaken_.wait(lock, [&] { return sourcesSeen_ >= version; });
}

void InputPump::waitForDelivery(std::unique_lock<std::mutex>& lock, const Deadline& deadline) {
    const auto waitForOthers = [&] {
        if (deadline)
            delivered_.wait_until(lock, *deadline);
        else
            delivered_.wait(lock);
    };
    if (!thread_.joinable()) return waitForOthers();  // no node to read: a write's return ends it
    ++waiters_;
    if (reader_ == Reader::ioThread) {
        wake();  // the I/O thread hands the reading back, which ends this wait
        waitForOthers();
    } else if (hostReading_) {
        waitForOthers();  // another thread reads for this one
    } else {
        hostReading_ = true;
        lock.unlock();
        readReady(deadline);
        lock.lock();
        hostReading_ = false;
        delivered_.notify_all();
    }
    if (--waiters_ > 0 || reader_ != Reader::host) return;
    // The host's thread goes back to its own work: the I/O thread reads if it stays away. The
    // timer is set again only once it is nearer than half of kTakeOverAfter.
    if (const Clock::time_point now = Clock::now(); timerAt_ - now < kTakeOverAfter / 2) setTimer(now + kTakeOverAfter);
}

void InputPump::setTimer(Clock::time_point at) {
    timerAt_ = at;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    itimerspec once{};
    once.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
    once.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
    if (once.it_value.tv_sec == 0 && once.it_value.tv_nsec == 0) once.it_value.tv_nsec = 1;  // zero would disarm it
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &once, nullptr);
}

void InputPump::announce() {
    delivered_.notify_all();
    if (hostReading_) wake();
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
    std::unique_lock lock(mutex_);
    for (;;) {
        // Nothing of a removed node is touched from here on.
        sourcesSeen_ = sourcesVersion_;
        sourcesTaken_.notify_all();
        if (stopping_) return;
        if (reader_ == Reader::ioThread && waiters_ > 0) {
            reader_ = Reader::host;  // a thread waits: it reads from now on
            delivered_.notify_all();
        }
        if (reader_ == Reader::host) {
            // The I/O thread sleeps until the timer fires. Once it has fired and not been set
            // again since, and no thread waits, the host's thread has been away for at least
            // half of kTakeOverAfter: the I/O thread reads in its place.
            if (waiters_ > 0 || Clock::now() < timerAt_) {
                lock.unlock();
                std::uint64_t expirations = 0;
                [[maybe_unused]] const ssize_t read = ::read(timerFd_, &expirations, sizeof expirations);
                lock.lock();
                continue;
            }
            reader_ = Reader::ioThread;
        }
        lock.unlock();
        readReady(std::nullopt);
        lock.lock();
    }
}

void InputPump::readReady(const Deadline& deadline) {
    int timeoutMs = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    }
    epoll_event events[kEvents];
    const int count = ::epoll_wait(epollFd_, events, kEvents, timeoutMs);
    // Every node that is ready gives a report before the host's thread takes them up: one pass
    // of its loop for the reports of all the plates. A host that has fallen behind takes up to
    // a report per plate a pass; reading fewer, it would spend a pass on each few reports and
    // fall further behind.
    for (int i = 0; i < count; ++i) {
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
        if (source.node) take(source, events[i].events);
    }
}

void InputPump::take(const Source& source, std::uint32_t events) {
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
    if (size < 0 && failure == 0) return;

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
}

}  // namespace ravurevare::platform
