/*
 * Makes the HTTP library hand every accepted socket straight to a callback on the accepting
 * thread. It does so through a task queue that runs each task at once and an override that only
 * calls the callback and reports success. Once the whole request has been read elsewhere, answer
 * wraps its text in a stream that serves reads from memory and sends writes to the socket. The
 * library then parses, routes and answers it, after which the socket is shut down and closed.
 */
#include "guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ravurevare::tool::serve {

namespace {

// A write waits this long for the socket to take data; a peer that stops reading then makes the
// write fail.
constexpr int kWriteWaitMs = 5000;

// The accepting thread hands each connection on at once: taking it in is the intake's work.
class HandOnAtOnce : public httplib::TaskQueue {
public:
    // Runs the task inline on the thread that enqueues it, so nothing is left for shutdown to wait
    // on.
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
};

// When the call fails, ip and port are left as they were. For a family other than IPv4 or IPv6, ip
// becomes empty and port is kept.
void addressOf(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// Reads come from the request already received and end with it; writes go to the socket.
class ReceivedRequestStream : public httplib::Stream {
public:
    ReceivedRequestStream(int socket, const std::string& request) : socket_(socket), request_(request) {}

    // Readable until every byte of the stored request has been handed out; read then returns 0.
    bool is_readable() const override { return read_ < request_.size(); }
    bool is_writable() const override {
        pollfd polled{socket_, POLLOUT, 0};
        // Writable only when poll reports POLLOUT with no error or hang-up within the wait.
        return poll(&polled, 1, kWriteWaitMs) > 0 && (polled.revents & POLLOUT) != 0 &&
               (polled.revents & (POLLERR | POLLHUP)) == 0;
    }
    ssize_t read(char* to, size_t size) override {
        const std::size_t count = std::min(size, request_.size() - read_);
        std::memcpy(to, request_.data() + read_, count);
        read_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* from, size_t size) override {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        return send(socket_, from, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(socket_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(socket_, false, ip, port); }
    socket_t socket() const override { return socket_; }

private:
    int socket_;
    // This is a reference, so the request text must outlive the stream, as answer's argument does.
    const std::string& request_;
    std::size_t read_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(std::function<void(int socket)> onConnection) : onConnection_(std::move(onConnection)) {
    // Set in the constructor, before the server runs, so accepted connections never go to worker
    // threads.
    new_task_queue = [] { return new HandOnAtOnce; };
}

bool GuardedServer::process_and_close_socket(socket_t socket) {
    // The callback takes the socket over. This override does not close it; answer does.
    onConnection_(socket);
    return true;
}

void GuardedServer::answer(int socket, const std::string& request) {
    ReceivedRequestStream stream(socket, request);
    bool closed = false;
    process_request(stream, true, closed, nullptr);
    // Closed here whatever the library reports, giving one request per connection.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

}  // namespace ravurevare::tool::serve
