// Automation arrays at the edges of their bounds: the top of the 32-bit range, and sizes that
// cannot be held, which must fail before anything changes.

#include "common/bounded_array.h"
#include "common/bounded_array_2d.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/component_error.h"

namespace ravurevare {
namespace {

constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kBottom = std::numeric_limits<std::int32_t>::min();

template <typename Action>
void expectOutOfMemory(Action action) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kOutOfMemory);
    }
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

}  // namespace
}  // namespace ravurevare
