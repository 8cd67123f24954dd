// `serve` on simulated plates and the virtual clock, as a shell would run it: a plate unplugged
// while the others stream does not stop them, and Ctrl-C ends the server cleanly.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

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

TEST(ServePlatesTest, AListenAddressThatIsNoneIsAUsageError) {
    for (const std::string address : {"8080", "localhost:", ":8080", "127.0.0.1:65536", "127.0.0.1:80a"}) {
        const ToolRun r = run({"serve", "--sim", "1", "--listen", address});
        EXPECT_EQ(r.exitCode, 2) << address;
        EXPECT_THAT(r.err, HasSubstr("--listen wants HOST:PORT")) << address;
    }
}

}  // namespace
}  // namespace ravurevare::tool::testing
