#include "common/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "common/component_error.h"
#include "common/text.h"

namespace ravurevare {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at `at`; moves past them and tells how many there were.
std::size_t skipDigits(std::string_view s, std::size_t& at) {
    const std::size_t first = at;
    while (at < s.size() && isDigit(s[at])) ++at;
    return at - first;
}

// The power of ten of the number's leading digit, roughly: positive for numbers too large for a
// double, negative for those too small. Only its sign matters, so the exponent saturates.
long long decimalMagnitude(std::string_view digitsBeforePoint, std::string_view digitsAfterPoint,
                           std::string_view exponentDigits, bool negativeExponent) {
    long long exponent = 0;
    for (char c : exponentDigits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negativeExponent) exponent = -exponent;
    const std::size_t firstSignificant = digitsBeforePoint.find_first_not_of('0');
    if (firstSignificant != std::string_view::npos)
        return exponent + static_cast<long long>(digitsBeforePoint.size() - firstSignificant);
    const std::size_t leadingZeros = digitsAfterPoint.find_first_not_of('0');
    return exponent - static_cast<long long>(leadingZeros);
}

// The value of a string in decimal notation, or nothing. The grammar is checked here rather than
// left to the parser, which would also take "inf", "nan" and hexadecimal floats.
std::optional<double> parseNumber(const std::u16string& text) {
    const std::string trimmed = text::narrow(text::trimSpaces(text));
    std::string_view s = trimmed;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::size_t at = 0;
    const std::string_view beforePoint = s.substr(0, skipDigits(s, at));
    std::string_view afterPoint;
    if (at < s.size() && s[at] == '.') {
        const std::size_t first = ++at;
        afterPoint = s.substr(first, skipDigits(s, at));
    }
    if (beforePoint.empty() && afterPoint.empty()) return std::nullopt;
    std::string_view exponentDigits;
    bool negativeExponent = false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) negativeExponent = s[at++] == '-';
        const std::size_t first = at;
        exponentDigits = s.substr(first, skipDigits(s, at));
        if (exponentDigits.empty()) return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;

    // from_chars takes no '+' sign, and no '+' after the exponent letter either.
    std::string plain;
    for (char c : s)
        if (c != '+') plain.push_back(c);
    double value = 0.0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large overflows on conversion; too small is 0, as automation reads it.
        const bool tooLarge = decimalMagnitude(beforePoint, afterPoint, exponentDigits, negativeExponent) > 0;
        value = tooLarge ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// Automation rounds halves to the even neighbour.
double roundHalfToEven(double value) {
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction > 0.5) return down + 1.0;
    if (fraction < 0.5) return down;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

template <typename Int>
Int toInteger(double value) {
    const double rounded = roundHalfToEven(value);
    // NaN fails both comparisons and overflows too.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
        throw errors::overflow();
    return static_cast<Int>(rounded);
}

}  // namespace

bool Variant::isNumeric() const {
    if (const auto* s = std::get_if<std::u16string>(&value_)) return parseNumber(*s).has_value();
    return true;
}

double Variant::toDouble() const {
    struct Visitor {
        double operator()(std::monostate) const { return 0.0; }
        double operator()(std::int16_t v) const { return v; }
        double operator()(std::int32_t v) const { return v; }
        double operator()(double v) const { return v; }
        double operator()(bool v) const { return v ? -1.0 : 0.0; }
        double operator()(const std::u16string& v) const {
            const auto number = parseNumber(v);
            if (!number) throw errors::typeMismatch();
            return *number;
        }
    };
    return std::visit(Visitor{}, value_);
}

std::int16_t Variant::toInt16() const { return toInteger<std::int16_t>(toDouble()); }

std::int32_t Variant::toInt32() const { return toInteger<std::int32_t>(toDouble()); }

std::u16string Variant::toString() const {
    struct Visitor {
        std::u16string operator()(std::monostate) const { return {}; }
        std::u16string operator()(std::int16_t v) const { return text::widen(std::to_string(v)); }
        std::u16string operator()(std::int32_t v) const { return text::widen(std::to_string(v)); }
        std::u16string operator()(double v) const {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.15G", v);
            return text::widen(buffer);
        }
        std::u16string operator()(bool v) const { return v ? u"True" : u"False"; }
        std::u16string operator()(const std::u16string& v) const { return v; }
    };
    return std::visit(Visitor{}, value_);
}

}  // namespace ravurevare
