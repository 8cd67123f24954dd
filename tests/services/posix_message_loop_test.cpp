// The real-time loop of the Linux tools: watched file descriptors and timers on the real clock.
// The deadlines are generous limits for a stuck loop, not measurements.

#include "services/posix_message_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace ravurevare::services {
namespace {

TEST(PosixMessageLoopTest, ReadyDescriptorWakesTheLoopAndUnwatchedOnesStaySilent) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    PosixMessageLoop loop;
    short seen = 0;
    int calls = 0;
    loop.watch(fds[0], POLLIN, [&](short revents) {
        seen = revents;
        ++calls;
        char byte;
        ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(loop.runUntil([&] { return calls == 1; }, loop.clock().now() + millis(5'000)));
    EXPECT_NE(seen & POLLIN, 0);

    loop.unwatch(fds[0]);
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    loop.runFor(millis(50));
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PosixMessageLoopTest, TimersTickOnTheRealClockWhileDescriptorsAreWatched) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    PosixMessageLoop loop;
    loop.watch(fds[0], POLLIN, [](short) {});
    int ticks = 0;
    auto timer = loop.createTimer([&] { ++ticks; });
    timer->setInterval(20);
    timer->setEnabled(true);
    EXPECT_TRUE(loop.runUntil([&] { return ticks == 3; }, loop.clock().now() + millis(5'000)));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace ravurevare::services
