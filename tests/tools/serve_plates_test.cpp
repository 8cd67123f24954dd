// `serve` on simulated plates and the virtual clock, as a shell would run it: a plate unplugged
// while the others stream does not stop them, a plate whose forces are no numbers does not spoil
// the stream for the others, and Ctrl-C ends the server cleanly.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <thread>

#include "tool_test_support.h"

namespace ravurevare::tool::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::uint8_t kDataFrame = 9;

TEST(ServePlatesTest, APlateUnpluggedLeavesTheOthersStreaming) {
    struct Seen {
        int frames1 = 0, frames2 = 0;
        int frames1AfterUnplug = -1;  // counting starts at the unplug
        bool signalled = false;
        bool byGuard = false;
    };
    auto seen = std::make_shared<Seen>();
    ToolSetup setup{true, [seen](sim::SimBus& bus) {
                        bus.setObserver([seen, &bus](sim::Micros when, sim::Direction direction, const std::string& path,
                                                     const std::uint8_t* bytes, std::size_t) {
                            if (seen->signalled) return;
                            const bool data = direction == sim::Direction::FromPlate && bytes[1] == kDataFrame;
                            const bool plate2 = path.find("0002&") != std::string::npos;
                            if (data && plate2 && ++seen->frames2 == 500) {
                                bus.unplug(path);
                                seen->frames1AfterUnplug = 0;
                            }
                            if (data && !plate2) {
                                ++seen->frames1;
                                if (seen->frames1AfterUnplug >= 0) ++seen->frames1AfterUnplug;
                            }
                            // Plate 1 goes on long after; 120 s of virtual time ends a run that
                            // never gets there.
                            seen->byGuard = when > 120'000'000;
                            if (seen->frames1AfterUnplug == 3000 || seen->byGuard) {
                                seen->signalled = true;
                                std::raise(SIGINT);
                            }
                        });
                    },
                    nullptr};
    const ToolRun r = run({"serve", "--sim", "2", "--rate", "1000", "--listen", "127.0.0.1:0", "--recordings",
                           ::testing::TempDir()},
                          setup);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("serving 2 plates at http://127.0.0.1:"));
    EXPECT_FALSE(seen->byGuard) << "plate 1 sent " << seen->frames1AfterUnplug << " frames after plate 2 went";
    EXPECT_EQ(seen->frames1AfterUnplug, 3000);
    EXPECT_EQ(seen->frames2, 500) << "plate 2 sent frames after it was unplugged";
}

// A port no one listens on now, for a server the test then talks to.
int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// The data of the first events of the page stream at this port whose every plate brought forces.
// Every wait is bounded: a server that does not answer within ten seconds gives nothing.
std::vector<std::string> streamEvents(int port, std::size_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int connection = -1;
    while (connection < 0 && std::chrono::steady_clock::now() < deadline) {
        connection = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        close(connection);
        connection = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> events;
    if (connection < 0) return events;
    const timeval wait{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    send(connection, request.data(), request.size(), MSG_NOSIGNAL);
    std::string received;
    char buffer[65536];
    while (events.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got == 0) break;
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t start; (start = received.find("data: ")) != std::string::npos;) {
            const std::size_t end = received.find("\n\n", start);
            if (end == std::string::npos) break;
            std::string event = received.substr(start + 6, end - start - 6);
            received.erase(0, end + 2);
            // The first events may come before every plate has sent a sample.
            if (event.find("\"forces\":[]") == std::string::npos) events.push_back(std::move(event));
        }
    }
    close(connection);
    return events;
}

// A plate whose calibration holds infinity (only NaN elements are replaced when it is read), beside
// a healthy one: every event is still JSON, the healthy plate's forces are numbers and the other's
// that are no numbers are null.
TEST(ServePlatesTest, AnInfiniteCalibrationLeavesTheStreamReadable) {
    const int port = freePort();
    std::atomic<bool> read{false};
    std::vector<std::string> events;
    std::thread page([&] {
        events = streamEvents(port, 3);
        read = true;
    });
    ToolSetup setup{true, [&read](sim::SimBus& bus) {
                        sim::PlateConfig config;
                        config.serialNumber = u"SIMINF";
                        config.calibration[0] = std::numeric_limits<float>::infinity();
                        sim::DeviceOptions options;
                        options.vendorId = 0x2B9F;
                        options.productId = 1;
                        bus.plugPlate(std::move(config), std::move(options));
                        // Ends when the page has read; 600 s of virtual time end a run that never does.
                        bus.setObserver([&read, done = false](sim::Micros when, sim::Direction, const std::string&,
                                                              const std::uint8_t*, std::size_t) mutable {
                            if (done || (!read && when < 600'000'000)) return;
                            done = true;
                            std::raise(SIGINT);
                        });
                    },
                    nullptr};
    const ToolRun r = run({"serve", "--sim", "1", "--rate", "1000", "--listen", "127.0.0.1:" + std::to_string(port),
                           "--recordings", ::testing::TempDir()},
                          setup);
    page.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(events.size(), 3u) << "the stream brought too few events with forces";
    for (const std::string& text : events) {
        const auto event = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << "not JSON: " << text.substr(0, 200);
        ASSERT_EQ(event["plates"].size(), 2u);
        const auto& healthy = event["plates"][0]["forces"];
        const auto& infinite = event["plates"][1]["forces"];
        EXPECT_TRUE(std::all_of(healthy.begin(), healthy.end(), [](const auto& f) { return f.is_number(); }));
        EXPECT_TRUE(std::any_of(infinite.begin(), infinite.end(), [](const auto& f) { return f.is_null(); }));
    }
}

// A second server on the same port, as another live view would open it (port sharing asked for):
// serve must not share it.
TEST(ServePlatesTest, APortInUseIsAFailureNotShared) {
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    const int yes = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    // Should it serve after all, 10 s of virtual time end it.
    ToolSetup setup{true, [](sim::SimBus& bus) {
                        bus.setObserver([done = false](sim::Micros when, sim::Direction, const std::string&,
                                                       const std::uint8_t*, std::size_t) mutable {
                            if (done || when < 10'000'000) return;
                            done = true;
                            std::raise(SIGINT);
                        });
                    },
                    nullptr};
    const ToolRun r = run({"serve", "--sim", "1", "--listen", "127.0.0.1:" + port}, setup);
    close(other);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_THAT(r.err, HasSubstr("cannot listen on 127.0.0.1:" + port + ": Address already in use"));
}

TEST(ServePlatesTest, AListenAddressThatIsNoneIsAUsageError) {
    for (const std::string address : {"8080", "localhost:", ":8080", "127.0.0.1:65536", "127.0.0.1:80a"}) {
        const ToolRun r = run({"serve", "--sim", "1", "--listen", address});
        EXPECT_EQ(r.exitCode, 2) << address;
        EXPECT_THAT(r.err, HasSubstr("--listen wants HOST:PORT")) << address;
    }
}

}  // namespace
}  // namespace ravurevare::tool::testing
