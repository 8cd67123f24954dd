/*
 * Checks ClockedMessageLoop driven by a VirtualClock, on which time passes only while the loop
 * runs or the clock is told to sleep. Timers start disabled, tick once per interval while enabled,
 * and a tick missed while the loop was not running is delivered once. Work posted from inside a
 * handler waits for the next doEvents pass, device events reach a notifier only while it is
 * switched on and alive, and runUntil stops either when its condition holds or at an absolute
 * deadline.
 */
#include "services/clocked_message_loop.h"

#include <gtest/gtest.h>

namespace ravurevare::services {
namespace {

class LoopTest : public ::testing::Test {
protected:
    VirtualClock clock;
    // Declared after clock so that clock is already built when the loop is constructed from it.
    ClockedMessageLoop loop{clock};
};

TEST_F(LoopTest, TimerTicksOncePerIntervalWhileEnabled) {
    int ticks = 0;
    auto timer = loop.createTimer([&] { ++ticks; });
    timer->setInterval(100);
    // Interval 100 over 1000 ms: ticks at 100, 200, … 1000, ten in all.
    loop.runFor(millis(1000));
    EXPECT_EQ(ticks, 0);  // a new timer is disabled

    timer->setEnabled(true);
    loop.runFor(millis(1000));
    EXPECT_EQ(ticks, 10);
}

TEST_F(LoopTest, IntervalZeroStillTicks) {
    int ticks = 0;
    auto timer = loop.createTimer([&] { ++ticks; });
    timer->setInterval(0);
    timer->setEnabled(true);
    loop.runFor(millis(100));
    // An interval of zero is raised to the loop's minimum, so 100 ms yields 100 divided by that
    // minimum.
    EXPECT_EQ(ticks, 100 / ClockedMessageLoop::kMinimumTimerIntervalMs);
}

TEST_F(LoopTest, DisablingInsideTheTickStopsAndEnablingResumes) {
    int ticks = 0;
    // Declared before the callback is made so the callback can reach the timer through it.
    std::unique_ptr<Timer> timer;
    timer = loop.createTimer([&] {
        ++ticks;
        timer->setEnabled(false);
    });
    timer->setInterval(50);
    timer->setEnabled(true);
    // Interval 50 would tick ten times in 500 ms, but the first tick disables the timer.
    loop.runFor(millis(500));
    EXPECT_EQ(ticks, 1);
    timer->setEnabled(true);
    loop.runFor(millis(500));
    EXPECT_EQ(ticks, 2);
}

TEST_F(LoopTest, TicksWaitForTheLoopToRun) {
    int ticks = 0;
    auto timer = loop.createTimer([&] { ++ticks; });
    timer->setInterval(10);
    timer->setEnabled(true);
    // Sleeping moves virtual time past 100 intervals without running the loop, so no callback can
    // run.
    clock.sleepUntil(millis(1000));  // the thread is busy: nothing ticks meanwhile
    EXPECT_EQ(ticks, 0);
    loop.doEvents();  // one pending tick, not one per missed interval
    EXPECT_EQ(ticks, 1);
}

TEST_F(LoopTest, TimerDestroyedInItsOwnTickIsSafe) {
    int ticks = 0;
    std::unique_ptr<Timer> timer;
    timer = loop.createTimer([&] {
        ++ticks;
        // The timer is destroyed while its own callback runs; one tick and no further ticks are
        // expected.
        timer.reset();
    });
    timer->setEnabled(true);
    loop.runFor(millis(200));
    EXPECT_EQ(ticks, 1);
}

TEST_F(LoopTest, WorkPostedByAHandlerWaitsForTheNextPass) {
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    // One pass runs only the work queued before it began: 1 and 2, with 3 left for the next pass.
    loop.doEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop.doEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(LoopTest, NotificationsOnlyWhileSwitchedOn) {
    std::vector<std::int32_t> arrivals;
    std::vector<std::int32_t> removals;
    auto notifier = loop.createDeviceNotifier(
        {[&](const DeviceEvent& e) { arrivals.push_back(e.deviceId); },
         [&](const DeviceEvent& e) { removals.push_back(e.deviceId); }});

    // Posted while notifications are off, this arrival is dropped rather than held, so id 1 never
    // arrives; id 4 likewise, and id 5 goes to a notifier already destroyed.
    loop.postDeviceArrival({5, 1, u"a", 0});
    loop.doEvents();
    notifier->setNotificationsOn(true);
    loop.postDeviceArrival({5, 2, u"b", 0});
    loop.postDeviceRemoval({5, 3, u"b", 0});
    loop.doEvents();
    notifier->setNotificationsOn(false);
    loop.postDeviceArrival({5, 4, u"c", 0});
    loop.doEvents();
    notifier->setNotificationsOn(true);
    notifier.reset();
    loop.postDeviceRemoval({5, 5, u"c", 0});
    loop.doEvents();

    EXPECT_EQ(arrivals, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(removals, (std::vector<std::int32_t>{3}));
}

TEST_F(LoopTest, RunUntilStopsWhenDone) {
    int ticks = 0;
    auto timer = loop.createTimer([&] { ++ticks; });
    timer->setInterval(100);
    timer->setEnabled(true);
    // The condition holds at the third tick, 300 ms; the second argument is an absolute deadline,
    // as the next call ending at exactly 1000 ms and returning false shows.
    EXPECT_TRUE(loop.runUntil([&] { return ticks == 3; }, millis(10'000)));
    EXPECT_EQ(clock.now(), millis(300));
    EXPECT_FALSE(loop.runUntil([] { return false; }, millis(1000)));
    EXPECT_EQ(clock.now(), millis(1000));
}

}  // namespace
}  // namespace ravurevare::services
