#pragma once
// The backend's one I/O thread. The kernel keeps only 64 reports per open hidraw node and drops
// the newest when they are not read in time; the pump reads every registered node as soon as
// epoll says it has a report and moves the report into the node's InputQueue, whatever the
// host's thread is doing. It reads one report per node and wakeup: epoll reports a node again
// while it has more, and a read that finds none costs as much as the wait. It does nothing
// else: transfers complete, and events are signalled, on the host's thread, which takes the
// reports from the queues under the pump's mutex, woken once per batch of nodes read.
//
// A node whose poll reports an error or hang-up, or whose read fails other than with EAGAIN, is
// marked gone (the plate was unplugged) and no longer polled.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/input_queue.h"
#include "platform/linux/report_descriptor.h"

namespace ravurevare::platform {

// A registered node's queue and state, guarded by the pump's mutex.
struct DrainedNode {
    DrainedNode(std::uint32_t depth, const ReportLayout& layout) : queue(depth), layout(layout) {}
    InputQueue queue;
    const ReportLayout layout;
    std::uint64_t shortReports = 0;  // input reports that came shorter than the descriptor says
    bool gone = false;
    int errnum = 0;  // why it is gone
};

class InputPump {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    InputPump() = default;
    ~InputPump();
    InputPump(const InputPump&) = delete;
    InputPump& operator=(const InputPump&) = delete;

    // From now on the pump drains the non-blocking descriptor `fd` into the returned node's
    // queue, each report in the Windows layout (the report ID first, 0 for unnumbered reports)
    // and padded to the layout's length. The first registration starts the thread.
    std::shared_ptr<DrainedNode> add(int fd, std::uint32_t depth, const ReportLayout& layout);
    // Returns once the pump no longer touches the node's descriptor, which may then be closed.
    void remove(const std::shared_ptr<DrainedNode>& node);

    // How long a delivered report may wait for the host's thread to be woken while the pump
    // reads the other nodes that are ready.
    static constexpr std::chrono::microseconds kMostHeld{100};

    std::mutex& mutex() { return mutex_; }
    // With `lock` held on mutex(): waits until the pump has delivered reports or found a node
    // gone, or until the deadline (none: no limit). It may also return early; callers look again.
    void waitForDelivery(std::unique_lock<std::mutex>& lock, const Deadline& deadline);
    // Wakes the waits for delivery: something else they look at has changed (a write returned).
    void announce() { delivered_.notify_all(); }

    // CPU time the I/O thread has used so far (zero before it starts).
    std::chrono::nanoseconds threadCpuTime();

private:
    struct Source {
        int fd;
        std::shared_ptr<DrainedNode> node;
    };
    void run();
    void wake();
    // Moves one report of the node into its queue, or marks the node gone; true when it did
    // either (the host's thread is then to be woken).
    bool take(const Source& source, std::uint32_t events);

    std::mutex mutex_;
    std::condition_variable delivered_;
    std::condition_variable sourcesTaken_;
    std::vector<Source> sources_;
    std::uint64_t sourcesVersion_ = 0;  // bumped on every change of sources_
    std::uint64_t sourcesSeen_ = 0;     // the version the thread has taken in
    bool stopping_ = false;
    int wakeFd_ = -1;
    int epollFd_ = -1;
    std::thread thread_;
};

}  // namespace ravurevare::platform
