/*
 * Runs one thread that reads every waiting connection with poll until its request is whole, then
 * gives the socket and the request to the handoff and forgets both. Other threads pass sockets in
 * through take, which queues them under the mutex and writes to an eventfd so that poll wakes.
 * stop sets a flag the same way and joins the thread. Each connection carries one deadline. Before
 * a refusal it is the time for the whole request, answered 408 when it passes. After a refusal it
 * is the end of the short drain.
 */
#include "request_intake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ravurevare::tool::serve {

namespace {

const char* statusText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

void setBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL);
    // A failed F_GETFL leaves the socket's mode as it was.
    if (flags >= 0) fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// EINTR counts too, so an interrupted recv is simply tried again at the next poll.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

std::string refusalResponse(int status, const std::string& reason) {
    const std::string body = reason + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

RequestIntake::RequestIntake(IntakeLimits limits, Handoff handoff) : limits_(limits), handoff_(std::move(handoff)) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::thread([this] { run(); });
}

RequestIntake::~RequestIntake() {
    stop();
    close(wakeFd_);
}

void RequestIntake::take(int socket) {
    {
        const std::lock_guard lock(mutex_);
        // Once stopping, the thread may already have closed its lists, so a late socket is closed
        // here instead of queued.
        if (!stopping_) {
            newcomers_.push_back(socket);
            socket = -1;
        }
    }
    if (socket >= 0) close(socket);
    wake();
}

void RequestIntake::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

void RequestIntake::wake() {
    const std::uint64_t one = 1;
    // Adds one to the eventfd's counter; the run loop's read resets it to zero, so several wakes
    // before the loop runs give a single poll return.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

void RequestIntake::admitNewcomers() {
    std::vector<int> arrived;
    {
        const std::lock_guard lock(mutex_);
        arrived.swap(newcomers_);
    }
    for (const int socket : arrived) {
        // Reads must never block the one thread that serves every connection.
        setBlocking(socket, false);
        connections_.push_back({socket, {}, Clock::now() + limits_.deadline});
    }
    // Over the bound, the oldest are closed without an answer: with a bound of 128 and 130
    // waiting, the first two go.
    while (connections_.size() > limits_.waiting) {
        close(connections_.front().socket);
        connections_.pop_front();
    }
}

void RequestIntake::run() {
    std::vector<pollfd> polled;
    for (;;) {
        admitNewcomers();
        {
            const std::lock_guard lock(mutex_);
            // Checked after admitting, so sockets queued before stop are in connections_ and get
            // closed below.
            if (stopping_) break;
        }
        polled.assign(1, {wakeFd_, POLLIN, 0});
        // With no connections, poll waits up to an hour and is woken only by the eventfd.
        auto soonest = Clock::now() + std::chrono::hours(1);
        for (const Connection& c : connections_) {
            polled.push_back({c.socket, POLLIN, 0});
            soonest = std::min(soonest, c.until);
        }
        // Rounded up so that poll does not wake just before a deadline and spin; a deadline
        // already past gives 0, a poll that returns at once.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now());
        if (poll(polled.data(), polled.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count()))) < 0 && errno != EINTR)
            break;
        if (polled[0].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
        }
        auto c = connections_.begin();
        // polled[i] belongs to the connection i - 1 places from the front, as the list was built;
        // each index advances or erases exactly once, so the two stay in step.
        for (std::size_t i = 1; i < polled.size(); ++i) {
            const bool ready = polled[i].revents != 0;
            c = ready && !serviceReadable(*c) ? connections_.erase(c) : std::next(c);
        }
        const auto now = Clock::now();
        for (c = connections_.begin(); c != connections_.end();) {
            if (now < c->until) {
                ++c;
                continue;
            }
            // A refused connection already has its answer; only its drain time has ended.
            if (!c->refused) {
                const std::string answer = refusalResponse(408, "the request did not come whole in time");
                // MSG_NOSIGNAL keeps a peer that is gone from raising SIGPIPE, and MSG_DONTWAIT
                // keeps a full send buffer from stalling the thread.
                [[maybe_unused]] const auto sent = send(c->socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            close(c->socket);
            c = connections_.erase(c);
        }
    }
    for (const Connection& c : connections_) close(c.socket);
    connections_.clear();
    const std::lock_guard lock(mutex_);
    for (const int socket : newcomers_) close(socket);
    newcomers_.clear();
}

bool RequestIntake::serviceReadable(Connection& c) {
    char buffer[16 * 1024];
    // Never more than a request within the limits can hold, plus the byte that shows it is not.
    const std::size_t most = limits_.request.head + limits_.request.body + 1;
    // With a head limit of 8192 and a body limit of 1024, 9217 bytes are allowed in all; once 9000
    // have been received, at most 217 more are read.
    const std::size_t room = c.refused ? sizeof buffer : std::min(sizeof buffer, most - c.received.size());
    const ssize_t got = recv(c.socket, buffer, room, 0);
    if (got < 0 && wouldBlock()) return true;
    // Zero means the peer closed; any other error also ends the connection.
    if (got <= 0) {
        close(c.socket);
        return false;
    }
    if (c.refused) {
        c.drained += static_cast<std::size_t>(got);
        // Draining stops after limits_.drained bytes, even before the drain time ends.
        if (c.drained < limits_.drained) return true;
        close(c.socket);
        return false;
    }
    c.received.append(buffer, static_cast<std::size_t>(got));
    const RequestAssessment assessment = assessRequest(c.received, limits_.request);
    switch (assessment.verdict) {
        case RequestAssessment::Verdict::NeedMore: return true;
        case RequestAssessment::Verdict::Refused: refuse(c, assessment.status, assessment.reason); return true;
        case RequestAssessment::Verdict::Complete: break;
    }
    // Bytes past the request, such as a pipelined second request, are cut off.
    c.received.resize(assessment.length);
    // The receiver gets a blocking socket back, as accept made it.
    setBlocking(c.socket, true);
    handoff_(c.socket, std::move(c.received));
    // False removes the connection from the list without closing it; the handoff owns the socket
    // now.
    return false;
}

// The answer goes out at once; what the peer still sends is read and dropped for a moment, so
// that closing with unread data (a reset) does not destroy the answer before the peer reads it.
void RequestIntake::refuse(Connection& c, int status, const std::string& reason) {
    const std::string answer = refusalResponse(status, reason);
    [[maybe_unused]] const auto sent = send(c.socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Shutting the write side tells the peer that nothing more is coming, while the socket stays
    // open for the drain.
    shutdown(c.socket, SHUT_WR);
    c.refused = true;
    // Frees what was received, since none of it is used after a refusal.
    c.received = std::string();
    c.until = Clock::now() + limits_.drainTime;
}

}  // namespace ravurevare::tool::serve
