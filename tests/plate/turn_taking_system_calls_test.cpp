// Jobs that take turns at the seam, on the simulated system and the virtual clock: their waits
// overlap, each job's own calls keep their order, what is at hand ends a wait at once, a
// job's failure reaches the caller once the others have ended, and every other thread's calls
// pass straight through.

#include "plate/turn_taking_system_calls.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_system_calls.h"
#include "services/clock.h"
#include "sim/sim_bus.h"

namespace ravurevare::testing {
namespace {

using platform::win::kWaitObject0;
using platform::win::kWaitTimeout;

struct TurnTakingTest : ::testing::Test {
    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls system{bus, clock};
    TurnTakingSystemCalls together{system};
    // What the jobs did, in the order they did it, with the virtual time in ms.
    std::vector<std::string> steps;
    void step(std::size_t job, const std::string& what) {
        steps.push_back(std::to_string(job) + " " + what + " at " + std::to_string(clock.now() / 1000));
    }
};

TEST_F(TurnTakingTest, SleepsOverlapAndEachJobKeepsItsOrder) {
    together.runTogether(3, [&](std::size_t job) {
        for (int i = 1; i <= 2; ++i) {
            together.Sleep(static_cast<std::uint32_t>(10 * (job + 1)));
            step(job, "slept " + std::to_string(i));
        }
    });
    // Alone, one after the other, they would take 120 ms; together, as long as the longest.
    EXPECT_EQ(steps, (std::vector<std::string>{"0 slept 1 at 10", "0 slept 2 at 20", "1 slept 1 at 20",
                                               "2 slept 1 at 30", "1 slept 2 at 40", "2 slept 2 at 60"}));
}

TEST_F(TurnTakingTest, SignalledEventEndsTheWaitAtOnceAndAnUnsignalledOneTimesOutAtItsDeadline) {
    const platform::Handle signalled = system.CreateEventA(true, true, "");
    const platform::Handle silent = system.CreateEventA(true, false, "");
    std::vector<std::uint32_t> results(3);
    together.runTogether(3, [&](std::size_t job) {
        if (job == 0) results[0] = together.WaitForSingleObject(silent, 50);
        if (job == 1) results[1] = together.WaitForMultipleObjects(1, &signalled, 1000);
        if (job == 2) {
            together.Sleep(20);
            const platform::Handle both[] = {silent, signalled};
            results[2] = together.WaitForMultipleObjects(2, both, 1000);
        }
        step(job, "done");
    });
    EXPECT_EQ(results, (std::vector<std::uint32_t>{kWaitTimeout, kWaitObject0, kWaitObject0 + 1}));
    EXPECT_EQ(steps, (std::vector<std::string>{"1 done at 0", "2 done at 20", "0 done at 50"}));
}

TEST_F(TurnTakingTest, JobsFailureReachesTheCallerAfterTheOthersHaveEnded) {
    EXPECT_THROW(together.runTogether(3,
                                      [&](std::size_t job) {
                                          together.Sleep(static_cast<std::uint32_t>(10 * (3 - job)));
                                          if (job == 1) throw std::runtime_error("job 1 failed");
                                          step(job, "done");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(steps, (std::vector<std::string>{"2 done at 10", "0 done at 30"}));
    // Usable again afterwards; the caller's own calls pass straight through.
    together.Sleep(5);
    EXPECT_EQ(clock.now(), services::millis(35));
    together.runTogether(1, [&](std::size_t job) { step(job, "again"); });
    EXPECT_EQ(steps.back(), "0 again at 35");
}

}  // namespace
}  // namespace ravurevare::testing
