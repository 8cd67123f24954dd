// Byte packing with arrays of any bounds and values of any bit pattern: no crash and no undefined
// behaviour, and what the packing promises holds for every input: values come back from their
// bytes, a copy lands where it was asked to and zeroes the rest, text survives its bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "common/component_error.h"
#include "transport/dll_support_api.h"

namespace api = ravurevare::DLL_Support_API;
using ravurevare::ByteArray;

namespace {

using ravurevare::fuzz::require;

// An array of up to 40 bytes from the input, at a lower bound near either end of the index range.
ByteArray arrayFrom(FuzzedDataProvider& input) {
    // Takes up to 40 bytes; near the end of the input ConsumeBytes may hand back fewer, down to
    // none.
    const auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 40));
    std::int32_t lower = input.ConsumeIntegralInRange<std::int32_t>(-4, 4);
    if (input.ConsumeBool()) {
        // Puts the upper bound at INT32_MAX or one below it, chosen by the parity of the drawn
        // bound. With 3 bytes and an even bound, highest is 2147483647, so the array spans
        // 2147483645..2147483647. The max with 1 makes an empty array start at highest rather than
        // one past it.
        const std::int64_t highest = std::int64_t{INT32_MAX} - (lower & 1);
        lower = static_cast<std::int32_t>(highest - std::max<std::int64_t>(static_cast<std::int64_t>(bytes.size()), 1) + 1);
    }
    // Any refusal by fromSpan leaves a default-constructed array, so the callers still get an
    // array to test.
    try {
        return ByteArray::fromSpan(bytes, lower);
    } catch (const ravurevare::ComponentError&) {
        return {};
    }
}

// Any bit pattern of T, NaNs and infinities included.
template <typename T, typename Bits, typename Write, typename Read>
void roundTrip(FuzzedDataProvider& input, Write write, Read read) {
    // bit_cast turns every bit pattern of Bits into a T, so signalling NaNs and subnormals are
    // covered too.
    const T value = std::bit_cast<T>(input.ConsumeIntegral<Bits>());
    ByteArray bytes = arrayFrom(input);
    try {
        write(bytes, value);
    } catch (const ravurevare::ComponentError&) {
        // A write may be refused only when the array has no dimensions.
        require(!bytes.isDimensioned());
        return;
    }
    // The array is too short to hold a T, so the read runs only to catch crashes. A ComponentError
    // thrown here is not caught, so it fails the run.
    if (bytes.count() < static_cast<std::int32_t>(sizeof(T))) {
        (void)read(bytes);
        return;
    }
    const T back = read(bytes);
    // memcmp compares the bytes, so a NaN must also come back with its exact payload, which ==
    // could never confirm.
    require(std::memcmp(&back, &value, sizeof(T)) == 0);
}

void copy(FuzzedDataProvider& input) {
    ByteArray source = arrayFrom(input);
    // When this is true, source and destination are one array, which tests overlapping copies.
    const bool same = input.ConsumeBool();
    ByteArray other = arrayFrom(input);
    ByteArray& destination = same ? source : other;
    const ByteArray sourceBefore = source;
    const ByteArray destinationBefore = destination;
    std::int32_t sourceStart = input.ConsumeIntegral<std::int32_t>();
    std::int32_t destinationStart = input.ConsumeIntegral<std::int32_t>();
    std::int32_t count = input.ConsumeIntegral<std::int32_t>();
    // Half the time the indices stay small, so in-range copies into 40-element arrays happen often
    // and are not lost among out-of-range int32 values.
    if (input.ConsumeBool()) {
        sourceStart = input.ConsumeIntegralInRange<std::int32_t>(-2, 42);
        destinationStart = input.ConsumeIntegralInRange<std::int32_t>(-2, 42);
        count = input.ConsumeIntegralInRange<std::int32_t>(-2, 42);
    }
    try {
        api::CopyBytes(source, sourceStart, destination, destinationStart, count, input.ConsumeBool());
    } catch (const ravurevare::ComponentError&) {
        // A refused copy writes nothing.
        require(destination.elements().size() == destinationBefore.elements().size());
        require(std::equal(destination.elements().begin(), destination.elements().end(),
                           destinationBefore.elements().begin()));
        return;
    }
    // Compares against sourceBefore, because an overlapping copy may already have changed source.
    for (std::int32_t i = 0; i < count; ++i)
        require(destination[destinationStart + i] == sourceBefore[sourceStart + i]);
    // Counts in 64 bits, so destinationStart + count cannot overflow. For a destination of 0..9
    // with start 2 and count 3, elements 5..9 must read 0.
    for (std::int64_t i = std::int64_t{destinationStart} + count; i <= destination.ubound(); ++i)
        require(destination[static_cast<std::int32_t>(i)] == 0);
}

void text(FuzzedDataProvider& input) {
    std::u16string original(input.ConsumeIntegralInRange<std::size_t>(0, 24), u'\0');
    for (char16_t& unit : original) unit = input.ConsumeIntegral<std::uint16_t>();
    ByteArray bytes = arrayFrom(input);
    try {
        api::StringToBytes(bytes, original);
    } catch (const ravurevare::ComponentError&) {
        // Only empty text may be refused.
        require(original.empty());
    }
    const std::u16string back = api::BytesToString(bytes);
    // The text comes back cut at its first null unit.
    if (!original.empty()) require(back == api::TrimAtNull(original));
    (void)api::WidenBytesToString(arrayFrom(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: roundTrip<std::int16_t, std::uint16_t>(input, api::IntegerToBytes, api::BytesToInteger); break;
            case 1: roundTrip<std::int32_t, std::uint32_t>(input, api::LongToBytes, api::BytesToLong); break;
            case 2: roundTrip<float, std::uint32_t>(input, api::SingleToBytes, api::BytesToSingle); break;
            case 3: roundTrip<double, std::uint64_t>(input, api::DoubleToBytes, api::BytesToDouble); break;
            case 4: copy(input); break;
            case 5: text(input); break;
            default: {
                const auto value = input.ConsumeIntegral<std::int32_t>();
                // The int32 bit pattern must read as unsigned, so -1 gives 4294967295.0.
                require(api::UnsignedToDouble(value) == static_cast<double>(static_cast<std::uint32_t>(value)));
            }
        }
    }
    return 0;
}
