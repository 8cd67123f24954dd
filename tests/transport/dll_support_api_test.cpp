/*
 * Tests the ByteArray helpers: packing 16- and 32-bit integers, floats and doubles into an array
 * whose lower bound may be any index, reading them back, CopyBytes with its start and count
 * arguments adjusted in place, and conversions between UTF-16 text and bytes. Most checks are
 * gtest parameter tables whose cases print and are named by their name field. bytesFrom and
 * markedArray build arrays at a chosen lower bound, and contentsOf flattens them for comparison.
 * expectSubscriptOutOfRange asserts the component error number that every rejected call must
 * raise.
 */
#include "transport/dll_support_api.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace ravurevare::DLL_Support_API {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds an array whose first index is lower and whose elements are values in order, so
// bytesFrom(5, {a, b}) holds a at index 5 and b at index 6.
ByteArray bytesFrom(std::int32_t lower, const Bytes& values) {
    return ByteArray::fromSpan(std::span<const std::uint8_t>(values), lower);
}

// An array whose every byte is a marker, so that bytes an operation zeroes or leaves alone show.
constexpr std::uint8_t kMarker = 0xEE;
// The caller passes a positive length: the array spans lower to lower + length - 1, with every
// byte set to kMarker.
ByteArray markedArray(std::int32_t lower, std::int32_t length) {
    return bytesFrom(lower, Bytes(static_cast<std::size_t>(length), kMarker));
}

// Copies the elements in index order and drops the lower bound, so tables compare plain byte lists
// and check lbound separately where it matters.
Bytes contentsOf(const ByteArray& array) {
    return Bytes(array.elements().begin(), array.elements().end());
}

// Passes only when call throws ComponentError carrying kSubscriptOutOfRange; a call that returns
// normally is a failure, and an exception of another type escapes to gtest.
template <typename Call>
void expectSubscriptOutOfRange(Call&& call) {
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kSubscriptOutOfRange);
    }
}

// ---- value packing --------------------------------------------------------------------------

struct PackCase {
    // Also the generated test name, through the instantiation's name lambda, so it must be a
    // unique identifier within its table.
    const char* name;
    std::int32_t lower;
    std::int32_t length;
    // Runs one packer with a fixed value on the marked array.
    std::function<void(ByteArray&)> pack;
    // The whole array after packing, including the bytes past the value's width that the packer
    // must zero.
    Bytes expected;
    // gtest prints a failing parameter by its name instead of dumping the std::function's raw
    // bytes.
    friend void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }
};

class PackValue : public testing::TestWithParam<PackCase> {};

// Starting from markers shows every byte: the low-order bytes of the value land first, any bytes
// past its width become 0, and a value wider than the array loses its high bytes.
TEST_P(PackValue, ZeroesTheArrayAndStoresTheLowOrderBytesLittleEndian) {
    const PackCase& c = GetParam();
    ByteArray array = markedArray(c.lower, c.length);
    c.pack(array);
    EXPECT_EQ(contentsOf(array), c.expected);
    // Packing writes into the existing dimensions; it never moves the lower bound.
    EXPECT_EQ(array.lbound(), c.lower);
}

// Worked cases: 0x01020304 into six bytes gives 04 03 02 01 and then two zeroed markers; -2 is
// 0xFFFFFFFE, so three bytes hold FE FF FF and the top FF is dropped; 0x1234 into indices 5 to 7
// gives 34 12 00.
INSTANTIATE_TEST_SUITE_P(
    DllSupportApi, PackValue,
    testing::Values(
        PackCase{"LongIntoSixBytes", 0, 6, [](ByteArray& a) { LongToBytes(a, 0x01020304); },
                 {0x04, 0x03, 0x02, 0x01, 0x00, 0x00}},
        PackCase{"NegativeLongIntoThreeBytes", 0, 3, [](ByteArray& a) { LongToBytes(a, -2); },
                 {0xFE, 0xFF, 0xFF}},
        PackCase{"IntegerIntoOneByte", 0, 1, [](ByteArray& a) { IntegerToBytes(a, -1); }, {0xFF}},
        PackCase{"IntegerFromLowerBoundFive", 5, 3,
                 [](ByteArray& a) { IntegerToBytes(a, 0x1234); }, {0x34, 0x12, 0x00}},
        PackCase{"Single", 0, 4, [](ByteArray& a) { SingleToBytes(a, 1.0f); },
                 {0x00, 0x00, 0x80, 0x3F}},
        PackCase{"NegativeZeroSingleKeepsItsSign", 0, 4,
                 [](ByteArray& a) { SingleToBytes(a, -0.0f); }, {0x00, 0x00, 0x00, 0x80}},
        PackCase{"DoubleFromNegativeLowerBound", -3, 10,
                 [](ByteArray& a) { DoubleToBytes(a, 1.5); },
                 {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00}},
        PackCase{"DoubleIntoThreeBytes", 0, 3,
                 [](ByteArray& a) {
                     // Every byte of this pattern differs, so the three stored bytes 08 07 06 show
                     // that truncation keeps the low-order end.
                     DoubleToBytes(a, std::bit_cast<double>(0x0102030405060708ULL));
                 },
                 {0x08, 0x07, 0x06}}),
    [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

struct UnpackCase {
    const char* name;
    std::int32_t lower;
    // Contents of the array from index lower upward.
    Bytes bytes;
    // Every reader's result fits a double exactly, so one table holds all four types.
    std::function<double(const ByteArray&)> unpack;
    // Compared with == in the test, which works because every expected value is exact in a double.
    double expected;
    friend void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }
};

class UnpackValue : public testing::TestWithParam<UnpackCase> {};

// A reader starts from a zero value and overwrites only as many low-order bytes as the array has,
// up to the type's width; extra array bytes are ignored and the array itself is left untouched.
TEST_P(UnpackValue, FillsTheLowOrderBytesOfAZeroValueAndLeavesTheArrayAlone) {
    const UnpackCase& c = GetParam();
    const ByteArray array = bytesFrom(c.lower, c.bytes);
    EXPECT_EQ(c.unpack(array), c.expected);
    EXPECT_EQ(contentsOf(array), c.bytes);
}

// One byte FF fills only the low byte of a zero 16-bit value, giving 0x00FF = 255 rather than -1,
// while FE FF fills both bytes and gives 0xFFFE = -2. Likewise three FF bytes read as a long give
// 0x00FFFFFF, and 00 00 00 80 gives 0x80000000, the 32-bit minimum.
INSTANTIATE_TEST_SUITE_P(
    DllSupportApi, UnpackValue,
    testing::Values(
        UnpackCase{"IntegerFromOneByteIsUnsigned", 0, {0xFF}, BytesToInteger, 255},
        UnpackCase{"IntegerFromLowerBoundOne", 1, {0xFE, 0xFF}, BytesToInteger, -2},
        UnpackCase{"IntegerIgnoresBytesBeyondItsWidth", 0, {0x34, 0x12, 0x99}, BytesToInteger,
                   0x1234},
        UnpackCase{"Long", 0, {0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA}, BytesToLong, 0x01020304},
        UnpackCase{"LongFromThreeBytesHasZeroHighByte", 0, {0xFF, 0xFF, 0xFF}, BytesToLong,
                   0x00FFFFFF},
        UnpackCase{"LongMinimum", 7, {0x00, 0x00, 0x00, 0x80}, BytesToLong,
                   std::numeric_limits<std::int32_t>::min()},
        UnpackCase{"Single", 0, {0x00, 0x00, 0x80, 0xBF}, BytesToSingle, -1.0},
        UnpackCase{"Double", 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}, BytesToDouble,
                   1.5},
        UnpackCase{"DoubleFromFourBytesHasZeroHighHalf", -2, {0x01, 0x02, 0x03, 0x04},
                   BytesToDouble, std::bit_cast<double>(std::uint64_t{0x04030201})}),
    [](const testing::TestParamInfo<UnpackCase>& info) { return info.param.name; });

// Packing then unpacking must give back the very bit pattern, for the extremes of each type and
// for floating-point values that arithmetic conversions would alter (signed zero, NaN payload).
template <typename Value, void (*Pack)(ByteArray&, Value), Value (*Unpack)(const ByteArray&)>
void expectRoundTrips(std::initializer_list<Value> values) {
    for (const Value value : values) {
        // Bounds 9 to 9 + sizeof(Value) - 1, for example 9 to 12 for a float, so the value exactly
        // fills an array with a non-zero lower bound.
        ByteArray array(9, 9 + static_cast<std::int32_t>(sizeof(Value)) - 1);
        Pack(array, value);
        using Pattern = std::array<std::uint8_t, sizeof(Value)>;
        // Bit patterns are compared instead of values because NaN never equals itself and -0.0
        // equals 0.0 under ==, which would hide a changed sign or payload.
        EXPECT_EQ(std::bit_cast<Pattern>(Unpack(array)), std::bit_cast<Pattern>(value));
    }
}

TEST(DllSupportApi, EveryValueTypeRoundTripsBitForBit) {
    using I16 = std::numeric_limits<std::int16_t>;
    using I32 = std::numeric_limits<std::int32_t>;
    using F32 = std::numeric_limits<float>;
    using F64 = std::numeric_limits<double>;
    expectRoundTrips<std::int16_t, IntegerToBytes, BytesToInteger>({I16::min(), I16::max(), -1});
    expectRoundTrips<std::int32_t, LongToBytes, BytesToLong>({I32::min(), I32::max(), -1});
    // The last value is a NaN with payload bits, which must come back unchanged.
    expectRoundTrips<float, SingleToBytes, BytesToSingle>(
        {F32::lowest(), F32::denorm_min(), -0.0f, F32::infinity(),
         std::bit_cast<float>(0x7FC12345u)});
    expectRoundTrips<double, DoubleToBytes, BytesToDouble>(
        {F64::max(), F64::denorm_min(), -0.0, -F64::infinity(),
         std::bit_cast<double>(0x7FF8000012345678ULL)});
}

// Each of the eight readers and writers must raise the subscript error on a default-constructed
// array and must not dimension it as a side effect.
TEST(DllSupportApi, ValuePackingFailsOnAnUndimensionedArray) {
    const std::vector<std::function<void(ByteArray&)>> operations = {
        [](ByteArray& a) { IntegerToBytes(a, 1); }, [](ByteArray& a) { BytesToInteger(a); },
        [](ByteArray& a) { LongToBytes(a, 1); },    [](ByteArray& a) { BytesToLong(a); },
        [](ByteArray& a) { SingleToBytes(a, 1); },  [](ByteArray& a) { BytesToSingle(a); },
        [](ByteArray& a) { DoubleToBytes(a, 1); },  [](ByteArray& a) { BytesToDouble(a); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Shows which operation in the list failed.
        SCOPED_TRACE(i);
        // A fresh array for each operation, so one operation cannot leave the array dimensioned
        // for the next.
        ByteArray undimensioned;
        expectSubscriptOutOfRange([&] { operations[i](undimensioned); });
        EXPECT_FALSE(undimensioned.isDimensioned());
    }
}

// ---- CopyBytes ------------------------------------------------------------------------------

struct CopyCase {
    const char* name;
    std::int32_t sourceLower;
    Bytes source;
    std::int32_t destinationLower;
    std::int32_t destinationLength;
    // Indices in each array's own index space; CopyBytes takes all three by reference and may
    // rewrite them.
    std::int32_t sourceStart, destinationStart, count;
    // With clamp, an out-of-range source start or count is cut down to fit; without it, the same
    // input raises the subscript error, as the failure table shows.
    bool clamp;
    Bytes expected;
    // The caller's variables after the call.
    std::int32_t sourceStartAfter, destinationStartAfter, countAfter;
    friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
};

class CopyBytesCase : public testing::TestWithParam<CopyCase> {};

// From the table: CopyBytes zeroes the destination from destinationStart up to its upper bound,
// then copies count bytes from sourceStart there, and hands back the adjusted start and count.
TEST_P(CopyBytesCase, AdjustsZeroFillsAndCopies) {
    const CopyCase& c = GetParam();
    const ByteArray source = bytesFrom(c.sourceLower, c.source);
    ByteArray destination = markedArray(c.destinationLower, c.destinationLength);
    std::int32_t sourceStart = c.sourceStart;
    std::int32_t destinationStart = c.destinationStart;
    std::int32_t count = c.count;

    // Locals are passed so that the adjusted values can be checked after the call.
    CopyBytes(source, sourceStart, destination, destinationStart, count, c.clamp);

    EXPECT_EQ(contentsOf(destination), c.expected);
    EXPECT_EQ(sourceStart, c.sourceStartAfter);
    EXPECT_EQ(destinationStart, c.destinationStartAfter);
    EXPECT_EQ(count, c.countAfter);
}

// Short name so that the expected bytes of the table line up.
constexpr std::uint8_t M = kMarker;
// Values 1 to 10 at indices 0 to 9, so each copied byte shows its source offset.
const Bytes kTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Traces: with a 0..7 destination, start 2 and count 1, index 4 of kTen (value 5) goes to index 2,
// and 3..7 are zeroed. A destination at 5..8 with start 2 is raised to 5 even without clamp.
// Source {7,8,9} at 3..5 with start 0 is raised to 3, and count 6 is cut to the 3 bytes left. A
// source at -4 with start 2 reads offset 6, value 7.
INSTANTIATE_TEST_SUITE_P(
    DllSupportApi, CopyBytesCase,
    testing::Values(
        CopyCase{"ClampCountToDestination", 0, kTen, 0, 4, 0, 0, 10, true, {1, 2, 3, 4}, 0, 0, 4},
        CopyCase{"ZeroFillRunsToTheUpperBoundWhateverTheCount", 0, kTen, 0, 8, 4, 2, 1, false,
                 {M, M, 5, 0, 0, 0, 0, 0}, 4, 2, 1},
        CopyCase{"ZeroCountOnlyZeroFills", 0, kTen, 0, 4, 0, 1, 0, false, {M, 0, 0, 0}, 0, 1, 0},
        CopyCase{"DestinationStartBelowLowerBoundIsRaised", 0, kTen, 5, 4, 0, 2, 2, false,
                 {1, 2, 0, 0}, 0, 5, 2},
        CopyCase{"ClampRaisesSourceStartAndLimitsCountToTheSourceRest", 3, {7, 8, 9}, 0, 6, 0, 1,
                 6, true, {M, 7, 8, 9, 0, 0}, 3, 1, 3},
        CopyCase{"ClampLimitsCountToTheSourceRest", 0, kTen, 0, 6, 8, 0, 5, true,
                 {9, 10, 0, 0, 0, 0}, 8, 0, 2},
        CopyCase{"ExactFitWithNonZeroLowerBounds", -4, kTen, 10, 4, 2, 11, 3, false,
                 {M, 7, 8, 9}, 2, 11, 3}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

struct FailingCopyCase {
    const char* name;
    std::int32_t sourceLength;  // 0: undimensioned
    std::int32_t destinationLength;  // 0: undimensioned
    std::int32_t sourceStart, destinationStart, count;
    bool clamp;
    friend void PrintTo(const FailingCopyCase& c, std::ostream* os) { *os << c.name; }
};

class CopyBytesFailure : public testing::TestWithParam<FailingCopyCase> {};

// The destination must equal its state before the call, so a rejected copy neither zero-fills nor
// partly copies. A destination start past the upper bound fails even with clamp, unlike one below
// the lower bound, which is raised.
TEST_P(CopyBytesFailure, FailsBeforeWritingAnything) {
    const FailingCopyCase& c = GetParam();
    const ByteArray source = c.sourceLength ? markedArray(1, c.sourceLength) : ByteArray{};
    ByteArray destination = c.destinationLength ? markedArray(1, c.destinationLength) : ByteArray{};
    const ByteArray before = destination;
    std::int32_t sourceStart = c.sourceStart;
    std::int32_t destinationStart = c.destinationStart;
    std::int32_t count = c.count;

    expectSubscriptOutOfRange(
        [&] { CopyBytes(source, sourceStart, destination, destinationStart, count, c.clamp); });
    EXPECT_EQ(destination, before);
}

// Both arrays start at index 1.
INSTANTIATE_TEST_SUITE_P(
    DllSupportApi, CopyBytesFailure,
    testing::Values(FailingCopyCase{"DestinationStartPastUpperBound", 4, 4, 1, 5, 1, true},
                    FailingCopyCase{"SourceStartPastUpperBound", 4, 4, 5, 1, 1, true},
                    FailingCopyCase{"SourceStartBelowLowerBoundUnclamped", 4, 4, 0, 1, 1, false},
                    FailingCopyCase{"UnclampedCountPastDestination", 8, 4, 1, 2, 4, false},
                    FailingCopyCase{"UnclampedCountPastSource", 4, 8, 2, 1, 4, false},
                    FailingCopyCase{"UnclampedHugeCount", 4, 4, 1, 1,
                                    std::numeric_limits<std::int32_t>::max(), false},
                    FailingCopyCase{"NegativeCount", 4, 4, 1, 1, -1, false},
                    FailingCopyCase{"NegativeCountClamped", 4, 4, 1, 1, -1, true},
                    FailingCopyCase{"UndimensionedSource", 0, 4, 1, 1, 1, true},
                    FailingCopyCase{"UndimensionedDestination", 4, 0, 1, 1, 1, true}),
    [](const testing::TestParamInfo<FailingCopyCase>& info) { return info.param.name; });

// The source bytes are taken before the zero fill: in the first case, filling first would have
// zeroed 4, 5, 6 before they were copied to indices 0 to 2.
TEST(DllSupportApi, CopyBytesWithinOneArrayMovesTheSourceBeforeZeroFilling) {
    struct Case {
        std::int32_t sourceStart, destinationStart, count;
        Bytes expected;
    };
    const Case cases[] = {
        {3, 0, 3, {4, 5, 6, 0, 0, 0}},  // source behind the zeroed run
        {0, 2, 3, {1, 2, 1, 2, 3, 0}},  // source overlapping the start of the zeroed run
        {1, 1, 2, {1, 2, 3, 0, 0, 0}},  // source and destination the same run
    };
    for (const Case& c : cases) {
        // Gives 30, 2 and 11, one trace number for each case.
        SCOPED_TRACE(c.sourceStart * 10 + c.destinationStart);
        // A fresh array for each case, since the copy rewrites it.
        ByteArray array = bytesFrom(0, {1, 2, 3, 4, 5, 6});
        std::int32_t sourceStart = c.sourceStart, destinationStart = c.destinationStart, count = c.count;
        CopyBytes(array, sourceStart, array, destinationStart, count, false);
        EXPECT_EQ(contentsOf(array), c.expected);
    }
}

// ---- strings --------------------------------------------------------------------------------

TEST(DllSupportApi, StringToBytesRedimensionsFromZeroWithLowByteFirst) {
    // Bounds 5 to 13 beforehand; StringToBytes replaces them.
    ByteArray array = markedArray(5, 9);
    // Three UTF-16 units, 0x0041, 0x0042 and 0x20AC, each written low byte first, giving six bytes
    // at indices 0 to 5 and no terminator.
    StringToBytes(array, u"AB\u20AC");
    EXPECT_EQ(array.lbound(), 0);
    EXPECT_EQ(contentsOf(array), (Bytes{0x41, 0x00, 0x42, 0x00, 0xAC, 0x20}));
}

// Empty text raises the subscript error and leaves the array, its bounds included, as it was.
TEST(DllSupportApi, StringToBytesOfEmptyTextFailsAndKeepsTheArray) {
    ByteArray array = markedArray(5, 3);
    const ByteArray before = array;
    expectSubscriptOutOfRange([&] { StringToBytes(array, u""); });
    EXPECT_EQ(array, before);
}

TEST(DllSupportApi, StringsRoundTripThroughBytes) {
    // Includes a surrogate pair and 0xFFFF, written as raw 16-bit units, which must come back unit
    // for unit.
    for (const std::u16string text : {u"A", u"Serial 0042", u"\u00E9\u20AC\xD83D\xDE00\xFFFF"}) {
        ByteArray array;
        StringToBytes(array, text);
        EXPECT_EQ(BytesToString(array), text);
    }
}

struct BytesToTextCase {
    const char* name;
    std::int32_t lower;
    Bytes bytes;  // empty: undimensioned
    // Bytes taken in pairs, low byte first, as 16-bit units.
    std::u16string asString;
    // Each byte widened to one unit as a Latin-1 code point.
    std::u16string widened;
    friend void PrintTo(const BytesToTextCase& c, std::ostream* os) { *os << c.name; }
};

class BytesToText : public testing::TestWithParam<BytesToTextCase> {};

TEST_P(BytesToText, CutsAtTheFirstNullUnit) {
    const BytesToTextCase& c = GetParam();
    const ByteArray array = bytesFrom(c.lower, c.bytes);
    EXPECT_EQ(BytesToString(array), c.asString);
    EXPECT_EQ(WidenBytesToString(array), c.widened);
}

// In ZeroPairAtOddOffsetDoesNotCut, the zeros at offsets 1 and 2 straddle two pairs (0x0041,
// 0x4200), so the cut waits for the pair at offset 4.
INSTANTIATE_TEST_SUITE_P(
    DllSupportApi, BytesToText,
    testing::Values(
        BytesToTextCase{"NullUnitAfterOddByteRun", 0, {0x41, 0x42, 0x43, 0x00, 0x00, 0x00},
                        u"\u4241\u0043", std::u16string(u"ABC\0", 4)},
        BytesToTextCase{"NullUnitAtEnd", 0, {0x41, 0x42, 0x00, 0x00}, u"\u4241", u"AB"},
        BytesToTextCase{"NoNullUnit", 0, {0x41, 0x00, 0x42, 0x00}, u"AB",
                        std::u16string(u"A\0B\0", 4)},
        BytesToTextCase{"OddTrailingByte", 3, {0x41, 0x00, 0x42}, u"A",
                        std::u16string(u"A\0B", 3)},
        BytesToTextCase{"ZeroPairAtOddOffsetDoesNotCut", 0, {0x41, 0x00, 0x00, 0x42, 0x00, 0x00},
                        u"A\u4200", std::u16string(u"A\0\0B", 4)},
        BytesToTextCase{"NullUnitFirst", -1, {0x00, 0x00, 0x41, 0x00}, u"", u""},
        BytesToTextCase{"HighBytesWidenAsLatin1", 0, {0xE9, 0xFF}, u"\uFFE9", u"\u00E9\u00FF"},
        BytesToTextCase{"Undimensioned", 0, {}, u"", u""}),
    [](const testing::TestParamInfo<BytesToTextCase>& info) { return info.param.name; });

TEST(DllSupportApi, TrimAtNullKeepsTheTextBeforeTheFirstNull) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"", u""},
        {u"plate", u"plate"},
        {std::u16string(u"ab\0cd\0", 6), u"ab"},
        {std::u16string(u"\0x", 2), u""},
    };
    // The result ends before the first null, or is the whole text when there is none.
    for (const auto& [text, expected] : cases) EXPECT_EQ(TrimAtNull(text), expected);
}

// The 32-bit pattern is read as unsigned: -2 is 0xFFFFFFFE = 2^32 - 2, and the minimum 0x80000000
// gives 2^31.
TEST(DllSupportApi, UnsignedToDoubleReadsThePatternAsUnsigned) {
    const std::vector<std::pair<std::int32_t, double>> cases = {
        {0, 0.0},
        {-2, 4294967294.0},
        {-1, 4294967295.0},
        {std::numeric_limits<std::int32_t>::max(), 2147483647.0},
        {std::numeric_limits<std::int32_t>::min(), 2147483648.0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(UnsignedToDouble(value), expected);
}

}  // namespace
}  // namespace ravurevare::DLL_Support_API
