#include "services/posix_message_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace ravurevare::services {

// realClock_ is a member constructed after the base: the base only stores the reference.
PosixMessageLoop::PosixMessageLoop() : ClockedMessageLoop(realClock_) {}

void PosixMessageLoop::watch(int fd, short events, std::function<void(short)> onReady) {
    unwatch(fd);
    watches_.push_back({fd, events, std::move(onReady)});
}

void PosixMessageLoop::unwatch(int fd) {
    std::erase_if(watches_, [fd](const Watch& w) { return w.fd == fd; });
    std::erase_if(ready_, [fd](const auto& r) { return r.first == fd; });
}

void PosixMessageLoop::pollFor(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(watches_.size());
    for (const auto& w : watches_) fds.push_back({w.fd, w.events, 0});
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return;  // timeout, or EINTR: the caller simply looks again
    for (const auto& p : fds)
        if (p.revents != 0) ready_.emplace_back(p.fd, p.revents);
}

void PosixMessageLoop::waitUntil(Micros deadline) {
    const Micros remaining = deadline - realClock_.now();
    if (remaining <= 0) return;
    if (watches_.empty()) {
        realClock_.sleepUntil(deadline);
        return;
    }
    // Round up so that the loop does not spin just before a due tick.
    pollFor(static_cast<int>(std::min<Micros>((remaining + 999) / 1000, 1 << 30)));
}

void PosixMessageLoop::serviceInput() {
    if (ready_.empty() && !watches_.empty()) pollFor(0);
    const auto ready = std::move(ready_);
    ready_.clear();
    for (const auto& entry : ready) {
        // Look the watch up afresh: an earlier callback may have removed it.
        const int fd = entry.first;
        auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
        if (it != watches_.end()) {
            const auto onReady = it->onReady;
            onReady(entry.second);
        }
    }
}

}  // namespace ravurevare::services
