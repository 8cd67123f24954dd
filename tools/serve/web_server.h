#pragma once
// The live view's HTTP side, on cpp-httplib's own threads: the page's embedded files, the
// state as JSON, one Server-Sent Events stream per page carrying the forces in batches, the
// commands (handed to the host thread's queue) and the downloads of the recordings made. It
// never touches a plate. Every connection's request is taken in whole by a RequestIntake before
// a worker thread answers it, one request per connection.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "access_token.h"
#include "command_queue.h"
#include "latest_data.h"
#include "recording_list.h"

namespace httplib {
class ThreadPool;
}

namespace ravurevare::tool::serve {

struct ServerParts {
    LatestData& data;
    SharedState& state;
    CommandQueue& commands;
    const RecordingList& recordings;
    AccessCheck& access;
};

class GuardedServer;
class RequestIntake;

class WebServer {
public:
    // Pages that may watch at once: each holds one of the server's threads for its stream.
    static constexpr int kMaxStreams = 16;

    explicit WebServer(ServerParts parts);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds to the address (port 0: any free one) and serves on a thread of its own; returns the
    // port. Throws ToolError when the address cannot be had.
    int start(const std::string& host, int port);
    // Ends every stream and the server; returns when its threads have.
    void stop();

private:
    void route();
    // A whole request from the intake, to a worker thread; refused when too many already wait.
    void dispatch(int socket, std::string request);

    ServerParts parts_;
    std::unique_ptr<httplib::ThreadPool> workers_;
    std::unique_ptr<RequestIntake> intake_;
    std::unique_ptr<GuardedServer> server_;
    std::thread thread_;
    bool stopped_ = false;
    std::atomic<int> streams_{0};
    std::atomic<int> waitingForWorker_{0};
};

}  // namespace ravurevare::tool::serve
