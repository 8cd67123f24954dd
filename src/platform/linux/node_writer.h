#pragma once
// The output reports of one open hidraw node, written on a thread of their own.
//
// The kernel sends an output report synchronously: usbhid waits for the interrupt (or, on a
// device without an interrupt OUT endpoint, the SET_REPORT control) transfer with the USB
// stack's 5000 ms timeout, and neither O_NONBLOCK nor a signal cuts that wait short. A plate
// that stops taking reports would hold whichever thread writes for 5 s, and the host's thread
// must never be that thread. One writer per node, not one for all: a write the kernel holds
// keeps that node's later writes queued behind it (they go out in order, one at a time), and
// no other plate's.
//
// Once a node has a writer, the writer owns its descriptor: retire() closes it as soon as the
// write the kernel still holds has returned, never under it, and never on the caller's thread
// (closing a node waits for the kernel's lock that the write keeps).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ravurevare::platform {

// One write, shared by the writer and the transfer that waits for it; guarded by the writer's
// mutex.
struct WriteRequest {
    enum class State { Queued, Writing, Done, Withdrawn };
    std::vector<std::uint8_t> bytes;  // a copy: the caller's buffer may go before the write does
    State state = State::Queued;
    std::uint32_t written = 0;
    int errnum = 0;  // why the write failed (0: it did not)
    std::chrono::nanoseconds took{0};  // how long the kernel held the write, once Done
};

class NodeWriter {
public:
    // `mutex` guards the requests; `announce` is called with it held whenever a write returns.
    NodeWriter(int fd, std::mutex& mutex, std::function<void(const WriteRequest&)> announce);
    // Waits for a write the kernel holds (at most the kernel's timeout), then closes the node.
    ~NodeWriter();
    NodeWriter(const NodeWriter&) = delete;
    NodeWriter& operator=(const NodeWriter&) = delete;

    // With the mutex held: queues a copy of the report behind the node's earlier writes.
    std::shared_ptr<WriteRequest> submit(const std::uint8_t* bytes, std::size_t size);
    // With the mutex held: a write still queued is withdrawn and never reaches the node; one the
    // kernel holds goes on (its outcome then concerns no one).
    void withdraw(WriteRequest& request);
    // With the mutex held: withdraws every queued write; the node is closed once the write the
    // kernel holds, if any, has returned. Returns at once.
    void retire();
    // With the mutex held: true once a retired writer has closed its node.
    bool closed() const { return closed_; }
    // With the mutex held: true while the kernel holds one of this node's writes.
    bool writing() const { return writing_; }

private:
    void run();

    int fd_;
    std::mutex& mutex_;
    std::function<void(const WriteRequest&)> announce_;
    std::condition_variable work_;
    std::deque<std::shared_ptr<WriteRequest>> queue_;
    bool retired_ = false;
    bool writing_ = false;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace ravurevare::platform
