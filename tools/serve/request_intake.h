#pragma once
// Takes in every new connection's request on one thread of its own, all of them at once, before
// any of the server's worker threads sees it. A worker gets only a request that is already whole
// and within the limits; one that breaks them is refused from here (413, 414, 431, ...), and one
// that does not come whole within the deadline is dropped (408). So a peer that sends slowly, or
// sends too much, holds a little memory here for a few seconds and no worker: it cannot keep
// anyone else out. How many connections wait here is bounded too: when they are too many, the
// one that has waited longest is let go.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request_head.h"

namespace ravurevare::tool::serve {

struct IntakeLimits {
    RequestLimits request;
    std::chrono::milliseconds deadline{5000};  // from the connection's arrival to its whole request
    std::size_t waiting = 128;                 // connections whose request is still coming
    std::size_t drained = 256 * 1024;          // what is read and dropped after a refusal
    std::chrono::milliseconds drainTime{1000};
};

class RequestIntake {
public:
    // Gets a connection and its whole request; it then owns the socket.
    using Handoff = std::function<void(int socket, std::string request)>;

    RequestIntake(IntakeLimits limits, Handoff handoff);
    ~RequestIntake();
    RequestIntake(const RequestIntake&) = delete;
    RequestIntake& operator=(const RequestIntake&) = delete;

    // Takes over a connection just accepted.
    void take(int socket);
    // Closes every connection still here; returns when its thread has ended.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int socket = -1;
        std::string received;
        Clock::time_point until;
        bool refused = false;  // the answer is sent; what still comes is drained
        std::size_t drained = 0;
    };

    void run();
    void admitNewcomers();
    // False once the connection is done with here (handed off or closed).
    bool serviceReadable(Connection& connection);
    void refuse(Connection& connection, int status, const std::string& reason);
    void wake();

    IntakeLimits limits_;
    Handoff handoff_;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::vector<int> newcomers_;
    bool stopping_ = false;
    std::list<Connection> connections_;  // in order of arrival: the front has waited longest
    std::thread thread_;
};

// The minimal answer sent when a request is refused before it reaches the server proper.
std::string refusalResponse(int status, const std::string& reason);

}  // namespace ravurevare::tool::serve
