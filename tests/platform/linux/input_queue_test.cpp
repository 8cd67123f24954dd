// The backend's deep input queue: oldest first, a full queue gives up its oldest report and
// counts it, and a new depth keeps the newest reports.

#include "platform/linux/input_queue.h"

#include <gtest/gtest.h>

namespace ravurevare::platform {
namespace {

std::uint8_t popFirstByte(InputQueue& queue) {
    std::uint8_t report[InputQueue::kLargestReport] = {};
    EXPECT_EQ(queue.pop(report, sizeof report), 2u);
    return report[0];
}

void pushNumbered(InputQueue& queue, std::uint8_t first, std::uint8_t last) {
    for (int n = first; n <= last; ++n) {
        const std::uint8_t report[2] = {static_cast<std::uint8_t>(n), 0xAA};
        queue.push(report, sizeof report);
    }
}

TEST(InputQueueTest, FullQueueDropsItsOldestAndCountsIt) {
    InputQueue queue(3);
    pushNumbered(queue, 1, 5);
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_EQ(popFirstByte(queue), 3);
    EXPECT_EQ(popFirstByte(queue), 4);
    pushNumbered(queue, 6, 7);  // wraps around the ring
    EXPECT_EQ(popFirstByte(queue), 5);
    EXPECT_EQ(popFirstByte(queue), 6);
    EXPECT_EQ(popFirstByte(queue), 7);
    EXPECT_TRUE(queue.empty());
}

TEST(InputQueueTest, NewDepthKeepsTheNewestInOrderAndReportsAreCutToTheBuffer) {
    InputQueue queue(4);
    pushNumbered(queue, 1, 4);
    queue.setDepth(2);
    EXPECT_EQ(queue.dropped(), 2u);
    queue.setDepth(8);
    pushNumbered(queue, 5, 5);
    EXPECT_EQ(popFirstByte(queue), 3);
    EXPECT_EQ(popFirstByte(queue), 4);
    std::uint8_t first = 0;
    EXPECT_EQ(queue.pop(&first, 1), 1u);
    EXPECT_EQ(first, 5);
}

}  // namespace
}  // namespace ravurevare::platform
