#include "soak/live_view_soak.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "soak/live_view_clients.h"
#include "soak/resident_memory.h"
#include "tool.h"

namespace ravurevare::soak {
namespace {

using services::Micros;
using services::millis;

constexpr std::int32_t kTickMs = 1'000;
// Bounds of real time for coming to rest: the clients' visits end within a few seconds, and the
// server's streams notice a page that went at their next write (a quarter of a second).
constexpr std::chrono::milliseconds kClientsBound{10'000};
constexpr std::chrono::milliseconds kConnectionsBound{10'000};
constexpr std::size_t kMaxViolations = 20;

class LiveViewSoak {
public:
    explicit LiveViewSoak(const LiveViewSoakOptions& options) : options_(options) {}

    LiveViewSoakResult run() {
        // A folder of its own for the recordings (none is started), made new: never one that was there.
        std::string pattern = (std::filesystem::temp_directory_path() / "ravurevare_live_view_soak_XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            violation("no folder for the recordings in " + std::filesystem::temp_directory_path().string());
            return result_;
        }
        const std::filesystem::path recordings = pattern;
        const std::string plates = std::to_string(options_.plates);
        const std::string rate = std::to_string(options_.rateHz);
        const std::string folder = recordings.string();
        const char* argv[] = {"ravurevare", "serve",       "--sim",        plates.c_str(), "--rate",
                              rate.c_str(), "--listen",    "127.0.0.1:0",  "--recordings", folder.c_str()};
        std::ostringstream err;
        const tool::ToolSetup setup{true, nullptr, [this](sim::SimBus&) { timer_.reset(); },
                                    [this](services::ClockedMessageLoop& loop) { watch(loop); }};
        result_.exitCode = tool::runTool(static_cast<int>(std::size(argv)), argv, {out_, err, false}, setup);
        if (clients_) {
            clients_->stop();
            result_.visits = clients_->visits();
        } else {
            violation("the server never said where it listens: " + out_.str());
        }
        if (result_.exitCode != 0) violation("serve ended with " + std::to_string(result_.exitCode) + ": " + err.str());
        std::error_code ignored;
        std::filesystem::remove_all(recordings, ignored);
        return result_;
    }

private:
    // The host thread's loop, once the session has set it up: a tick of our own on it.
    void watch(services::ClockedMessageLoop& loop) {
        clock_ = &loop.clock();
        const Micros start = clock_->now();
        end_ = start + options_.duration;
        nextMinute_ = start + millis(60'000);
        nextSample_ = start + options_.memorySampleEvery;
        timer_ = loop.createTimer([this] { tick(); });
        timer_->setInterval(kTickMs);
        timer_->setEnabled(true);
    }

    void tick() {
        const Micros now = clock_->now();
        result_.virtualTime = now;
        if (!clients_) startClients();
        if (options_.onVirtualMinute && now >= nextMinute_) {
            nextMinute_ += millis(60'000);
            options_.onVirtualMinute();
        }
        if (options_.memorySampleEvery > 0 && now >= nextSample_) {
            nextSample_ += options_.memorySampleEvery;
            sampleAtRest();
        }
        if (now >= end_ && !stopping_) {
            stopping_ = true;
            // The clients go first, so none finds the server gone.
            if (clients_) clients_->stop();
            std::raise(SIGINT);
        }
    }

    // Once the server listens (it says where on the host thread, which runs this tick too), the
    // clients start visiting it.
    void startClients() {
        const std::string said = out_.str();
        const std::string address = "http://127.0.0.1:";
        const std::size_t at = said.find(address);
        if (at == std::string::npos) return;
        port_ = std::atoi(said.c_str() + at + address.size());
        clients_ = std::make_unique<LiveViewClients>(port_, options_.clients, options_.seed);
    }

    // The host thread holds still here: no virtual time passes, no sample reaches the streams.
    void sampleAtRest() {
        if (!clients_) return;
        if (!clients_->pause(kClientsBound)) violation("a client's visit did not end within its bound");
        const auto deadline = std::chrono::steady_clock::now() + kConnectionsBound;
        while (openConnectionsTo(port_) > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (openConnectionsTo(port_) > 0) violation("the server still held connections after every client had gone");
        // The worker that closed the last connection frees its request and answer just after.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        releaseFreeMemory();
        const auto resident = residentBytes();
        clients_->resume();
        if (!resident) return;
        result_.residentBytes.push_back(*resident);
        if (options_.onMemorySample) options_.onMemorySample(clock_->now(), *resident);
        if (auto grown = memoryGrowthPast(result_.residentBytes, options_.memoryBaselineSample,
                                          options_.memoryGrowthBound))
            violation(std::move(*grown));
    }

    void violation(std::string text) {
        if (result_.violations.size() < kMaxViolations)
            result_.violations.push_back("at " + std::to_string(result_.virtualTime / 1000) + " ms: " + std::move(text));
    }

    LiveViewSoakOptions options_;
    std::ostringstream out_;
    int port_ = 0;
    std::unique_ptr<LiveViewClients> clients_;
    services::Clock* clock_ = nullptr;
    std::unique_ptr<services::Timer> timer_;
    Micros end_ = 0;
    Micros nextMinute_ = 0;
    Micros nextSample_ = 0;
    bool stopping_ = false;
    LiveViewSoakResult result_;
};

}  // namespace

LiveViewSoakResult runLiveViewSoak(const LiveViewSoakOptions& options) { return LiveViewSoak(options).run(); }

std::string describe(const LiveViewSoakResult& result) {
    const LiveViewVisits& v = result.visits;
    std::ostringstream out;
    out << result.virtualTime / 1'000'000 << " s of virtual time, serve exited " << result.exitCode << "\n"
        << "visits: " << v.streams << " streams (" << v.streamsVanished << " left with a reset) bringing " << v.events
        << " events, " << v.stateReads << " states, " << v.pageReads << " pages, " << v.downloadsCut
        << " downloads left halfway, " << v.refused << " refused, " << v.unreachable << " unreachable, " << v.late << " late\n";
    describeMemorySamples(out, result.residentBytes);
    for (const std::string& violation : result.violations) out << "VIOLATION " << violation << '\n';
    return out.str();
}

}  // namespace ravurevare::soak
