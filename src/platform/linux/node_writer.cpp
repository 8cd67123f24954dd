/*
 * Writes one hidraw node's output reports on a dedicated thread, in submission order. Callers
 * submit, withdraw and retire while holding a shared mutex. run() takes each request off the
 * queue, drops the mutex during the blocking write, and takes it back to record the outcome and
 * call announce. After retirement, run() closes the descriptor on its own thread once the queue is
 * drained.
 */
#include "platform/linux/node_writer.h"

#include <unistd.h>

#include <cerrno>

namespace ravurevare::platform {

// thread_ is declared last, so every member run() uses is initialised before the thread starts.
NodeWriter::NodeWriter(int fd, std::mutex& mutex, std::function<void(const WriteRequest&)> announce)
    : fd_(fd), mutex_(mutex), announce_(std::move(announce)), thread_([this] { run(); }) {}

NodeWriter::~NodeWriter() {
    {
        const std::lock_guard lock(mutex_);
        retire();
    }
    thread_.join();
}

std::shared_ptr<WriteRequest> NodeWriter::submit(const std::uint8_t* bytes, std::size_t size) {
    auto request = std::make_shared<WriteRequest>();
    request->bytes.assign(bytes, bytes + size);
    queue_.push_back(request);
    work_.notify_one();
    return request;
}

void NodeWriter::withdraw(WriteRequest& request) {
    if (request.state == WriteRequest::State::Queued) request.state = WriteRequest::State::Withdrawn;
}

void NodeWriter::retire() {
    for (const auto& request : queue_) withdraw(*request);
    retired_ = true;
    work_.notify_one();
}

void NodeWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A wake-up that finds the queue empty can only come from retirement; requests that
        // retire() withdrew are still popped and skipped first.
        work_.wait(lock, [this] { return retired_ || !queue_.empty(); });
        if (queue_.empty()) break;  // retired, nothing left
        const std::shared_ptr<WriteRequest> request = queue_.front();
        queue_.pop_front();
        if (request->state != WriteRequest::State::Queued) continue;
        request->state = WriteRequest::State::Writing;
        writing_ = true;
        // The mutex is released during the write, so submit, withdraw and retire never wait out
        // the kernel's timeout.
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        ssize_t written;
        do {
            written = ::write(fd_, request->bytes.data(), request->bytes.size());
        } while (written < 0 && errno == EINTR);
        // errno is captured at once, before any further call can change it.
        const int errnum = written < 0 ? errno : 0;
        const auto took = std::chrono::steady_clock::now() - started;
        lock.lock();
        writing_ = false;
        request->state = WriteRequest::State::Done;
        request->errnum = errnum;
        request->written = written < 0 ? 0 : static_cast<std::uint32_t>(written);
        request->took = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
        announce_(*request);
    }
    ::close(fd_);
    closed_ = true;
}

}  // namespace ravurevare::platform
