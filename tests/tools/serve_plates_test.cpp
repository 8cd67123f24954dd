// `serve` on simulated plates and the virtual clock, as a shell would run it: a plate unplugged
// while the others stream does not stop them, and Ctrl-C ends the server cleanly.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>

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
