#pragma once
// The live view's visitors for its soak: threads on the real clock that connect to the server
// on 127.0.0.1 again and again, each visit bounded in time, and can be paused so the server
// comes to rest.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "soak/live_view_soak.h"

namespace ravurevare::soak {

class Connection;

class LiveViewClients {
public:
    LiveViewClients(int port, int threads, std::uint64_t seed);
    ~LiveViewClients();
    LiveViewClients(const LiveViewClients&) = delete;
    LiveViewClients& operator=(const LiveViewClients&) = delete;

    // Lets no new visit start and waits until every visit under way has ended; false when one
    // has not within the bound.
    bool pause(std::chrono::milliseconds bound);
    void resume();
    void stop();

    LiveViewVisits visits() const;

private:
    void visitAgainAndAgain(std::uint64_t seed);
    void visit(std::mt19937_64& random);
    void readStream(std::mt19937_64& random);
    void readWhole(const char* path, std::atomic<std::int64_t>& count, const char* mustHold);
    void readDownloadHalfway();
    // Connects and asks for the path; counts a failure to do so.
    bool reached(Connection& connection, const char* path);

    const int port_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool stopped_ = false;
    int visiting_ = 0;
    std::atomic<std::int64_t> streams_{0}, streamsVanished_{0}, events_{0}, stateReads_{0}, pageReads_{0},
        downloadsCut_{0}, refused_{0}, unreachable_{0}, late_{0};
    std::vector<std::thread> threads_;
};

// Connections to this local TCP port that the server has not closed yet (established, or
// closed by the peer and still held); -1 where the system does not tell.
int openConnectionsTo(int port);

}  // namespace ravurevare::soak
