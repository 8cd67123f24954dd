// The Linux backend's handle numbers: a long run of opens and closes reuses the numbers of closed
// handles instead of counting on until the Handle overflows, and never hands out a number that
// is in use.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/linux/handle_numbers.h"

namespace ravurevare::platform {
namespace {

TEST(HandleNumbersTest, ClosedNumbersComeBackTheLongestClosedFirstAndOpenOnesNever) {
    HandleNumbers numbers(3);
    const Handle a = *numbers.take();
    const Handle b = *numbers.take();
    const Handle c = *numbers.take();
    EXPECT_EQ(std::set<Handle>({a, b, c}).size(), 3u);
    for (const Handle h : {a, b, c}) {
        EXPECT_GE(h, 0x100);
        EXPECT_EQ(h % 4, 0);
    }
    EXPECT_FALSE(numbers.take().has_value());  // all in use

    numbers.release(c);
    numbers.release(a);
    EXPECT_EQ(numbers.take(), c);
    EXPECT_EQ(numbers.take(), a);
    EXPECT_FALSE(numbers.take().has_value());

    // A number never handed out (a stale or forged handle) is not taken in.
    numbers.release(0x100 + 4 * 1000);
    numbers.release(a + 1);
    EXPECT_FALSE(numbers.take().has_value());
}

TEST(HandleNumbersTest, ManyMoreOpensThanNumbersNeverCollideWithAnOpenHandle) {
    constexpr std::size_t kCapacity = 8;
    HandleNumbers numbers(kCapacity);
    // Two handles stay open throughout, as a plate's do; the others come and go, far more often
    // than there are numbers.
    const Handle held[] = {*numbers.take(), *numbers.take()};
    std::vector<Handle> open;
    for (int round = 0; round < 100'000; ++round) {
        while (open.size() < kCapacity - 2) {
            const auto h = numbers.take();
            ASSERT_TRUE(h.has_value()) << "round " << round;
            ASSERT_NE(*h, held[0]);
            ASSERT_NE(*h, held[1]);
            for (const Handle o : open) ASSERT_NE(*h, o) << "round " << round;
            open.push_back(*h);
        }
        numbers.release(open[static_cast<std::size_t>(round) % open.size()]);
        open.erase(open.begin() + round % static_cast<int>(open.size()));
    }
    EXPECT_EQ(numbers.inUse(), open.size() + 2);
}

}  // namespace
}  // namespace ravurevare::platform
