#include "transport/dll_support_api.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

#include "common/component_error.h"
#include "common/text.h"

namespace ravurevare::DLL_Support_API {

namespace {

// The unsigned integer that holds a value's bit pattern, so that its bytes can be taken and
// put back by shifts, independent of the host's byte order.
template <std::size_t Width>
struct BitsOfWidth;
template <>
struct BitsOfWidth<2> {
    using type = std::uint16_t;
};
template <>
struct BitsOfWidth<4> {
    using type = std::uint32_t;
};
template <>
struct BitsOfWidth<8> {
    using type = std::uint64_t;
};
template <typename Value>
using BitsOf = typename BitsOfWidth<sizeof(Value)>::type;

// Taking the bounds of an undimensioned array fails, as the packing operations must.
template <typename Array>
auto dimensionedElements(Array& bytes) {
    if (!bytes.isDimensioned()) throw errors::subscriptOutOfRange();
    return bytes.elements();
}

template <typename Value>
void packLittleEndian(ByteArray& bytes, Value value) {
    const std::span<std::uint8_t> out = dimensionedElements(bytes);
    std::ranges::fill(out, std::uint8_t{0});
    const auto bits = std::bit_cast<BitsOf<Value>>(value);
    const std::size_t n = std::min(sizeof(Value), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename Value>
Value unpackLittleEndian(const ByteArray& bytes) {
    using Bits = BitsOf<Value>;
    const std::span<const std::uint8_t> in = dimensionedElements(bytes);
    const std::size_t n = std::min(sizeof(Value), in.size());
    Bits bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<Bits>(Bits{in[i]} << (8 * i));
    return std::bit_cast<Value>(bits);
}

// Byte pairs from the first byte on, low byte first; a final odd byte has no partner.
std::u16string codeUnitsOf(std::span<const std::uint8_t> bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

// text::widen is the one place that knows the ANSI code page.
std::u16string widenAnsi(std::span<const std::uint8_t> bytes) {
    return text::widen(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void IntegerToBytes(ByteArray& bytes, std::int16_t value) { packLittleEndian(bytes, value); }
std::int16_t BytesToInteger(const ByteArray& bytes) {
    return unpackLittleEndian<std::int16_t>(bytes);
}
void LongToBytes(ByteArray& bytes, std::int32_t value) { packLittleEndian(bytes, value); }
std::int32_t BytesToLong(const ByteArray& bytes) { return unpackLittleEndian<std::int32_t>(bytes); }
void SingleToBytes(ByteArray& bytes, float value) { packLittleEndian(bytes, value); }
float BytesToSingle(const ByteArray& bytes) { return unpackLittleEndian<float>(bytes); }
void DoubleToBytes(ByteArray& bytes, double value) { packLittleEndian(bytes, value); }
double BytesToDouble(const ByteArray& bytes) { return unpackLittleEndian<double>(bytes); }

void CopyBytes(const ByteArray& source, std::int32_t& sourceStart, ByteArray& destination,
               std::int32_t& destinationStart, std::int32_t& count, bool clamp) {
    const std::int32_t destinationUpper = destination.ubound();
    destinationStart = std::max(destinationStart, destination.lbound());
    if (destinationStart > destinationUpper) throw errors::subscriptOutOfRange();
    const std::int32_t room = destinationUpper - destinationStart + 1;

    if (clamp) {
        count = std::min(count, room);
        sourceStart = std::max(sourceStart, source.lbound());
    }
    if (!source.contains(sourceStart)) throw errors::subscriptOutOfRange();
    const std::int32_t sourceRemaining = source.ubound() - sourceStart + 1;
    if (clamp) count = std::min(count, sourceRemaining);

    // Without clamping the caller vouches for the count; a count that would reach outside
    // either array is refused rather than trusted, so memory beyond the arrays is never touched.
    if (count < 0 || count > room || count > sourceRemaining) throw errors::subscriptOutOfRange();

    // The source moves first: within one array it may lie in the run that is zeroed. memmove,
    // as the two runs may overlap.
    std::uint8_t* const target = &destination[destinationStart];
    std::memmove(target, &source[sourceStart], static_cast<std::size_t>(count));
    std::fill(target + count, target + room, std::uint8_t{0});
}

void StringToBytes(ByteArray& bytes, std::u16string_view text) {
    // Two bytes per code unit must still be indexable by a 32-bit bound.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
        throw errors::overflow();
    bytes.redim(0, static_cast<std::int32_t>(2 * text.size()) - 1);
    std::uint8_t* const out = bytes.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

std::u16string BytesToString(const ByteArray& bytes) {
    return TrimAtNull(codeUnitsOf(bytes.elements()));
}

std::u16string WidenBytesToString(const ByteArray& bytes) {
    const std::span<const std::uint8_t> all = bytes.elements();
    const std::size_t firstNullUnit = codeUnitsOf(all).find(u'\0');
    const std::size_t kept = firstNullUnit == std::u16string::npos ? all.size() : 2 * firstNullUnit;
    return widenAnsi(all.first(kept));
}

std::u16string TrimAtNull(std::u16string_view text) {
    return std::u16string(text.substr(0, text.find(u'\0')));
}

double UnsignedToDouble(std::int32_t value) {
    return static_cast<double>(static_cast<std::uint32_t>(value));
}

}  // namespace ravurevare::DLL_Support_API
