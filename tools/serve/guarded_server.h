#pragma once
// The HTTP library's server, with its connections taken in by a RequestIntake instead of being
// read by its worker threads: the library parses, routes and answers a request only once the
// whole of it is at hand, from memory, one request per connection.

#include <httplib.h>

#include <functional>
#include <string>

namespace ravurevare::tool::serve {

class GuardedServer : public httplib::Server {
public:
    // Gets every connection the server accepts.
    explicit GuardedServer(std::function<void(int socket)> onConnection);

    // Answers a whole request read beforehand, on the calling thread; closes the connection.
    void answer(int socket, const std::string& request);

private:
    bool process_and_close_socket(socket_t socket) override;

    std::function<void(int)> onConnection_;
};

}  // namespace ravurevare::tool::serve
