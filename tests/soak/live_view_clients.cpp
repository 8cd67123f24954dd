#include "soak/live_view_clients.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace ravurevare::soak {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// No read or write of a client waits longer than this; a whole visit ends within a few of them.
constexpr timeval kSocketWait{2, 0};
constexpr milliseconds kVisitBound{3'000};

}  // namespace

// A connection to the server, closed when it goes: politely, or with a reset (SO_LINGER 0), as a
// browser tab that is killed or a machine that drops off the network leaves.
class Connection {
public:
    explicit Connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (socket_ < 0) return;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &kSocketWait, sizeof kSocketWait);
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &kSocketWait, sizeof kSocketWait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~Connection() {
        if (socket_ < 0) return;
        if (vanish_) {
            const linger reset{1, 0};
            setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(socket_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return socket_ >= 0; }
    void vanishOnClose() { vanish_ = true; }

    bool get(const std::string& path, int port) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        return send(socket_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    // What came, appended to `into`; 0 at the end of the answer, -1 at a failure or a timeout.
    ssize_t receive(std::string& into) {
        char buffer[16 * 1024];
        const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
        if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
        return got;
    }

private:
    int socket_;
    bool vanish_ = false;
};

namespace {

bool answeredOk(const std::string& received) { return received.rfind("HTTP/1.1 200", 0) == 0; }
// A status line came: the server answered, whatever it said.
bool answered(const std::string& received) { return received.find("\r\n") != std::string::npos; }
// The server's own bounds (streams at once, requests waiting for a worker) reached: a machine too
// busy for the visits' pace, not a wrong answer.
bool answeredBusy(const std::string& received) { return received.rfind("HTTP/1.1 503", 0) == 0; }

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

LiveViewClients::LiveViewClients(int port, int threads, std::uint64_t seed) : port_(port) {
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this, seed, i] { visitAgainAndAgain(seed * 1000 + static_cast<std::uint64_t>(i)); });
}

LiveViewClients::~LiveViewClients() { stop(); }

bool LiveViewClients::pause(milliseconds bound) {
    std::unique_lock lock(mutex_);
    paused_ = true;
    return changed_.wait_for(lock, bound, [this] { return visiting_ == 0; });
}

void LiveViewClients::resume() {
    {
        const std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void LiveViewClients::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

LiveViewVisits LiveViewClients::visits() const {
    return {streams_, streamsVanished_, events_, stateReads_, pageReads_, downloadsCut_, refused_, unreachable_, late_};
}

void LiveViewClients::visitAgainAndAgain(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopped_ || !paused_; });
            if (stopped_) return;
            ++visiting_;
        }
        visit(random);
        {
            const std::lock_guard lock(mutex_);
            --visiting_;
        }
        changed_.notify_all();
        // A moment between visits, so the clients leave the host thread a share of the machine.
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(0, 10)(random)));
    }
}

void LiveViewClients::visit(std::mt19937_64& random) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 5)
        readStream(random);
    else if (kind < 8)
        readWhole("/api/state", stateReads_, "\"plates\":[");
    else if (kind < 9)
        readWhole("/", pageReads_, "</html>");
    else
        readDownloadHalfway();
}

// A page's stream, read for a while (a few batches) and left, politely or with a reset.
void LiveViewClients::readStream(std::mt19937_64& random) {
    Connection connection(port_);
    if (!reached(connection, "/api/stream")) return;
    const auto leave = Clock::now() + milliseconds(std::uniform_int_distribution<int>(20, 400)(random));
    if (std::bernoulli_distribution(1.0 / 3)(random)) {
        connection.vanishOnClose();
        ++streamsVanished_;
    }
    std::string received;
    while (Clock::now() < leave && connection.receive(received) > 0) {
    }
    if (!answered(received) || answeredBusy(received)) {
        ++late_;
        return;
    }
    if (!answeredOk(received)) {
        ++refused_;
        return;
    }
    ++streams_;
    events_ += static_cast<std::int64_t>(countOf(received, "\ndata: "));
}

bool LiveViewClients::reached(Connection& connection, const char* path) {
    if (connection.open() && connection.get(path, port_)) return true;
    ++unreachable_;
    return false;
}

void LiveViewClients::readWhole(const char* path, std::atomic<std::int64_t>& count, const char* mustHold) {
    Connection connection(port_);
    if (!reached(connection, path)) return;
    const auto deadline = Clock::now() + kVisitBound;
    std::string received;
    ssize_t last = 1;
    while (Clock::now() < deadline && (last = connection.receive(received)) > 0) {
    }
    if (last != 0 || answeredBusy(received))
        ++late_;  // not whole within the bound: a machine too busy, not a refusal
    else if (answeredOk(received) && received.find(mustHold) != std::string::npos)
        ++count;
    else
        ++refused_;
}

void LiveViewClients::readDownloadHalfway() {
    Connection connection(port_);
    if (!reached(connection, "/static/uPlot.iife.min.js")) return;
    connection.vanishOnClose();
    std::string received;
    while (received.size() < 8 * 1024 && connection.receive(received) > 0) {
    }
    if (!answered(received) || answeredBusy(received))
        ++late_;
    else if (answeredOk(received))
        ++downloadsCut_;
    else
        ++refused_;
}

int openConnectionsTo(int port) {
    // Each line: slot, local address:port, remote address:port, state, all in hex.
    std::ifstream table("/proc/net/tcp");
    if (!table) return -1;
    std::string line;
    std::getline(table, line);
    int open = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
        // Listening (0A) is the server itself; TIME_WAIT (06) and the closing states hold no
        // socket of the process any more.
        if (state == "01" || state == "03" || state == "08") ++open;
    }
    return open;
}

}  // namespace ravurevare::soak
