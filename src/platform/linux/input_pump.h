#pragma once
// Who reads the hidraw nodes. The kernel keeps only 64 reports per open node and drops the
// newest when they are not read in time: 63 ms at the plates' highest rate of 1000 reports/s.
// The nodes are read by whichever thread is waiting anyway, so that a report costs one wake-up:
//
//  - While the host's thread waits in the backend (waitForDelivery), it is the reader: it waits
//    in epoll on the nodes itself, together with an eventfd for what else ends a wait (a write
//    returned), reads the ready reports into their queues and returns.
//  - While the host's thread is away in its own code (an event handler, a file, a message box),
//    the backend's I/O thread reads: once the host has been out of its waits for half of
//    kTakeOverAfter to all of it, the I/O thread takes the reading over and reads every report
//    as it comes, until the host waits again and it hands the reading back. The host's thread
//    may thus be away for any length of time: its plates' reports pile up in the backend's deep
//    queues, not in the kernel's.
//
// The I/O thread sleeps on a timer that the host's thread, leaving a wait, sets to
// kTakeOverAfter from then (at most every half of it, so that it costs a system call every few
// milliseconds, not every report). A host that comes back to wait within that time pushes the
// timer on before it fires: while the host keeps waiting and working, the I/O thread is never
// woken at all.
//
// The reading is a token under the pump's mutex: one thread at a time reads the nodes, so each
// node's reports are queued in their order. The I/O thread takes it only while no thread waits,
// and hands it back only to a thread that is waiting; the host's thread never reads while the
// I/O thread holds it. So no hand-over leaves the nodes unread for longer than kTakeOverAfter
// and the I/O thread's own wake-up.
//
// A reader reads one report per node and wake-up: epoll reports a node again while it has more,
// and a read that finds none costs as much as the wait. A node whose poll reports an error or
// hang-up, or whose read fails other than with EAGAIN, is marked gone (the plate was unplugged)
// and no longer polled.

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

    // From now on the node's reports are read from the non-blocking descriptor `fd` into the
    // returned node's queue, each in the Windows layout (the report ID first, 0 for unnumbered
    // reports) and padded to the layout's length. The first registration starts the I/O thread.
    std::shared_ptr<DrainedNode> add(int fd, std::uint32_t depth, const ReportLayout& layout);
    // Returns once no thread touches the node's descriptor, which may then be closed. Called
    // outside waitForDelivery.
    void remove(const std::shared_ptr<DrainedNode>& node);

    // The longest the nodes go unread while the host's thread is out of its waits, before the
    // I/O thread reads in its place: a sixth of the 63 ms that the kernel's queue holds at the
    // plates' highest rate of 1000 reports/s, which leaves 50 ms for the I/O thread to get a CPU
    // on a loaded machine.
    static constexpr std::chrono::milliseconds kTakeOverAfter{10};

    std::mutex& mutex() { return mutex_; }
    // With `lock` held on mutex(): waits until reports have been delivered, a node found gone or
    // announce() called, or until the deadline (none: no limit), reading the nodes meanwhile
    // when it is this thread's turn. It may also return early; callers look again.
    void waitForDelivery(std::unique_lock<std::mutex>& lock, const Deadline& deadline);
    // With the lock held: wakes the waits for delivery, as something else they look at has
    // changed (a write returned).
    void announce();

    // CPU time the I/O thread has used so far (zero before it starts).
    std::chrono::nanoseconds threadCpuTime();

private:
    enum class Reader { host, ioThread };
    struct Source {
        int fd;
        std::shared_ptr<DrainedNode> node;
    };
    static constexpr int kEvents = 64;

    void run();
    // Wakes the thread that reads, from its epoll wait.
    void wake();
    // With the lock held: the I/O thread wakes at `at` unless the timer is set again before.
    void setTimer(std::chrono::steady_clock::time_point at);
    // Waits in epoll on the nodes (at most until the deadline) and reads those that are ready;
    // called without the lock by the thread that holds the reading.
    void readReady(const Deadline& deadline);
    // Moves one report of the node into its queue, or marks the node gone.
    void take(const Source& source, std::uint32_t events);

    std::mutex mutex_;
    std::condition_variable delivered_;
    std::condition_variable sourcesTaken_;
    std::vector<Source> sources_;
    std::uint64_t sourcesVersion_ = 0;  // bumped on every change of sources_
    std::uint64_t sourcesSeen_ = 0;     // the version the I/O thread has taken in
    Reader reader_ = Reader::ioThread;  // until the host's thread first waits
    int waiters_ = 0;                   // threads in waitForDelivery
    bool hostReading_ = false;          // one of them is in readReady
    std::chrono::steady_clock::time_point timerAt_;  // when the I/O thread's timer fires
    bool stopping_ = false;
    int wakeFd_ = -1;
    int timerFd_ = -1;
    int epollFd_ = -1;
    std::thread thread_;
};

}  // namespace ravurevare::platform
