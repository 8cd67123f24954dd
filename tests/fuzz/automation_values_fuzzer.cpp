// The automation conversions of variants and text over any value: no crash, no undefined
// behaviour, and the conversions agree with each other (a variant that reads as a number gives
// that number, rounded within half a unit, or fails as automation does; a double's text reads
// back as the double to 15 digits; byte and UTF-8 strings survive their round trips).

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "common/component_error.h"
#include "common/text.h"
#include "common/variant.h"

using ravurevare::ComponentError;
using ravurevare::Variant;
namespace text = ravurevare::text;

namespace {

using ravurevare::fuzz::require;

std::u16string unitsFrom(FuzzedDataProvider& input) {
    std::u16string units(input.ConsumeIntegralInRange<std::size_t>(0, 32), u'\0');
    for (char16_t& unit : units) unit = input.ConsumeIntegral<std::uint16_t>();
    return units;
}

// Text that often looks like a number: digits, signs, points, exponents, blanks, or anything.
std::u16string numberLikeText(FuzzedDataProvider& input) {
    static constexpr char16_t kAlphabet[] = u" +-.0123456789eE\t,dD";
    std::u16string text(input.ConsumeIntegralInRange<std::size_t>(0, 40), u' ');
    for (char16_t& c : text) c = kAlphabet[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kAlphabet) - 2)];
    return text;
}

enum Kind : int { empty, int16, int32, real, boolean, numberText, anyText, kinds };

Variant variantOf(Kind kind, FuzzedDataProvider& input) {
    switch (kind) {
        case empty: return {};
        case int16: return input.ConsumeIntegral<std::int16_t>();
        case int32: return input.ConsumeIntegral<std::int32_t>();
        case real: return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
        case boolean: return input.ConsumeBool();
        case numberText: return numberLikeText(input);
        default: return unitsFrom(input);
    }
}

template <typename Convert>
void checkRounding(const Variant& value, double exact, Convert convert) {
    try {
        const double rounded = static_cast<double>(convert(value));
        require(std::fabs(rounded - exact) <= 0.5);
    } catch (const ComponentError&) {
    }
}

void variant(FuzzedDataProvider& input) {
    const Kind kind = static_cast<Kind>(input.ConsumeIntegralInRange<int>(0, kinds - 1));
    const Variant value = variantOf(kind, input);
    const std::u16string asText = value.toString();
    if (!value.isNumeric()) {
        try {
            (void)value.toDouble();
            require(false);
        } catch (const ComponentError&) {
        }
        return;
    }
    const double exact = value.toDouble();
    checkRounding(value, exact, [](const Variant& v) { return v.toInt16(); });
    checkRounding(value, exact, [](const Variant& v) { return v.toInt32(); });
    // A number's text reads back as the number (booleans read "True" and "False", no number).
    // Fifteen digits round the largest doubles up past the range, as automation's do.
    if ((kind == int16 || kind == int32 || kind == real) && std::isfinite(exact) && exact != 0.0) {
        const double back = Variant(asText).toDouble();
        if (std::isfinite(back))
            require(std::fabs(back - exact) <= std::fabs(exact) * 1e-14);
        else
            require(std::fabs(exact) > 1.79769313486231e308);
    }
}

void strings(FuzzedDataProvider& input) {
    const std::string bytes = input.ConsumeRandomLengthString(64);
    require(text::narrow(text::widen(bytes)) == bytes);
    (void)text::toUtf8(text::fromUtf8(bytes));
    const std::u16string units = unitsFrom(input);
    const std::string utf8 = text::toUtf8(units);
    bool pairedSurrogates = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            pairedSurrogates = false;
    }
    if (pairedSurrogates) require(text::fromUtf8(utf8) == units);
    require(text::toUpper(units).size() == units.size());
    const std::u16string trimmed = text::trimSpaces(units);
    require(trimmed.empty() || (trimmed.front() != u' ' && trimmed.back() != u' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeBool())
            variant(input);
        else
            strings(input);
    }
    return 0;
}
