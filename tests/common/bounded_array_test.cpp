// Automation arrays at the edges of their bounds: the top of the 32-bit range, and sizes that
// cannot be held, which must fail before anything changes.

#include "common/bounded_array.h"
#include "common/bounded_array_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "common/component_error.h"

namespace ravurevare {
namespace {

constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kBottom = std::numeric_limits<std::int32_t>::min();

template <typename Action>
void expectError(std::int32_t number, Action action) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), number);
    }
}

template <typename Action>
void expectOutOfMemory(Action action) {
    expectError(errors::kOutOfMemory, action);
}

TEST(BoundedArrayTest, BoundsReachTheTopOfTheRange) {
    ByteArray bytes(kTop - 2, kTop);
    bytes[kTop] = 7;
    EXPECT_EQ(bytes.ubound(), kTop);
    EXPECT_EQ(bytes.count(), 3);
    EXPECT_EQ(bytes[kTop], 7);
    EXPECT_FALSE(bytes.contains(kBottom));

    BoundedArray2D<float> grid(kTop - 1, kTop, kTop - 2, kTop);
    grid(kTop, kTop) = 1.5f;
    EXPECT_EQ(grid.count(1), 2);
    EXPECT_EQ(grid.count(2), 3);
    EXPECT_EQ(grid.elements().back(), 1.5f);
}

TEST(BoundedArrayTest, ASizeThatCannotBeHeldFailsAndKeepsTheArray) {
    BoundedArray<std::int32_t> values(1, 3);
    values[2] = 42;
    expectOutOfMemory([&] { values.redim(kBottom, kTop); });
    expectOutOfMemory([&] { values.redimPreserve(kTop); });
    EXPECT_EQ(values.lbound(), 1);
    EXPECT_EQ(values.ubound(), 3);
    EXPECT_EQ(values[2], 42);

    // Whole-range dimensions: 2^32 elements each, whose product wraps a 64-bit size to 0.
    BoundedArray2D<float> grid(0, 2, 0, 3);
    grid(2, 3) = 42.0f;
    expectOutOfMemory([&] { grid.redim(kBottom, kTop, kBottom, kTop); });
    // Three channels of 2^31 samples: on 32-bit, 3 x 1431655766 elements wrap to 2.
    expectOutOfMemory([&] { grid.redim(0, 2, 0, kTop); });
    expectOutOfMemory([&] { grid.redim(0, 2, 0, 1431655765); });
    expectOutOfMemory([&] { grid.redimPreserveLast(kTop); });
    EXPECT_EQ(grid.ubound(1), 2);
    EXPECT_EQ(grid.ubound(2), 3);
    EXPECT_EQ(grid.elements().size(), 12u);
    EXPECT_EQ(grid(2, 3), 42.0f);
}

// A column is the elements of one second index, checked once: those of the array's own
// bounds, and only while they are within them.
TEST(BoundedArrayTest, ColumnIsOneSecondIndexWithinTheBounds) {
    BoundedArray2D<std::int32_t> grid(1, 3, -2, 0);
    const std::span<std::int32_t> column = grid.column(-1);
    ASSERT_EQ(column.size(), 3u);
    std::copy_n(std::array{10, 20, 30}.begin(), 3, column.begin());
    EXPECT_EQ(grid(1, -1), 10);
    EXPECT_EQ(grid(3, -1), 30);
    EXPECT_EQ(grid(1, -2), 0);
    EXPECT_EQ(grid(1, 0), 0);
    for (const std::int32_t outside : {-3, 1})
        expectError(errors::kSubscriptOutOfRange, [&] { grid.column(outside); });
    expectError(errors::kSubscriptOutOfRange, [] { BoundedArray2D<float>{}.column(0); });
}

}  // namespace
}  // namespace ravurevare
