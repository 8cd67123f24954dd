// The automation conversions of the variant arguments (a collection index, a version number).

#include "common/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/component_error.h"
#include "common/text.h"

namespace ravurevare {
namespace {

// One row: the value, what isNumeric must say of it, and either the 16-bit result or the error
// number that toInt16 must throw.
struct Case {
    Variant value;
    bool numeric;
    std::optional<std::int16_t> int16;  // nothing: the conversion fails with `error`
    // Read only when int16 is empty.
    std::int32_t error = 0;
};

TEST(VariantTest, ConvertsToSixteenBitsAsAutomationDoes) {
    // Fractions round half to even (2.5 gives 2, 3.5 gives 4). 32767.5 rounds to 32768 and
    // overflows, while -32768.5 rounds to -32768 and fits. True converts to -1. Strings outside a
    // double's range overflow when too large and become 0 when too small.
    const Case cases[] = {
        {Variant(), true, 0},
        {std::int16_t{-7}, true, -7},
        {std::int32_t{40000}, true, std::nullopt, errors::kOverflow},
        {2.5, true, 2},
        {3.5, true, 4},
        {-2.5, true, -2},
        {32767.4, true, 32767},
        {32767.5, true, std::nullopt, errors::kOverflow},
        {-32768.5, true, -32768},
        {true, true, -1},
        {false, true, 0},
        {u" 12 ", true, 12},
        {u"-1.5e1", true, -15},
        {u"+.5", true, 0},
        {u"1E+3", true, 1000},
        {u"1e999", true, std::nullopt, errors::kOverflow},
        {u"-1e999", true, std::nullopt, errors::kOverflow},
        {u"1e-400", true, 0},
        {u"-1e-400", true, 0},
        {u"1000000e-400", true, 0},
        {u"", false, std::nullopt, errors::kTypeMismatch},
        {u"12abc", false, std::nullopt, errors::kTypeMismatch},
        {u"1e", false, std::nullopt, errors::kTypeMismatch},
        {u".", false, std::nullopt, errors::kTypeMismatch},
        {u"inf", false, std::nullopt, errors::kTypeMismatch},
        {u"0x10", false, std::nullopt, errors::kTypeMismatch},
    };
    for (const Case& c : cases) {
        // Labels each failing row with the value's text.
        SCOPED_TRACE(text::toUtf8(c.value.toString()));
        EXPECT_EQ(c.value.isNumeric(), c.numeric);
        if (c.int16) {
            EXPECT_EQ(c.value.toInt16(), *c.int16);
            continue;
        }
        // A row without a result must throw a ComponentError carrying its number; a return reaches
        // ADD_FAILURE instead.
        try {
            c.value.toInt16();
            ADD_FAILURE() << "converted";
        } catch (const ComponentError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
    }
}

TEST(VariantTest, NumbersBeyondTheRangeOfADoubleOverflowOrVanishByTheirSize) {
    EXPECT_EQ(Variant(u"1e-400").toDouble(), 0.0);
    EXPECT_EQ(Variant(u"-1e-400").toDouble(), 0.0);
    // 123456e-330 is about 1.2e-325, below the smallest subnormal, so it becomes 0.
    EXPECT_EQ(Variant(u"123456e-330").toDouble(), 0.0);
    EXPECT_GT(Variant(u"4.9e-324").toDouble(), 0.0);  // the smallest subnormal survives
    EXPECT_EQ(Variant(u"1e999").toDouble(), HUGE_VAL);
    // The value, not the written exponent, decides: -0.001e312 is -1e309, so it becomes negative
    // infinity.
    EXPECT_EQ(Variant(u"-0.001e312").toDouble(), -HUGE_VAL);
}

TEST(VariantTest, ConvertsToText) {
    EXPECT_EQ(Variant().toString(), u"");
    EXPECT_EQ(Variant(std::int32_t{-40000}).toString(), u"-40000");
    EXPECT_EQ(Variant(0.1).toString(), u"0.1");
    // Large values use an uppercase E with a signed exponent.
    EXPECT_EQ(Variant(1e20).toString(), u"1E+20");
    EXPECT_EQ(Variant(true).toString(), u"True");
    EXPECT_EQ(Variant(u"b2").toString(), u"b2");
}

}  // namespace
}  // namespace ravurevare
