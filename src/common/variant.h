#pragma once
// The automation variant, as far as the component's members take one (a collection's index or
// key, a version number): empty, a 16-bit or 32-bit integer, a double, a boolean or a string,
// with the automation conversions those members apply. The COM layer maps VARIANT onto it.

#include <cstdint>
#include <string>
#include <variant>

namespace ravurevare {

class Variant {
public:
    // Empty: what an omitted optional argument holds.
    Variant() = default;
    // Implicit, as automation callers pass plain values where a variant is taken.
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(bool value) : value_(value) {}
    Variant(std::u16string value) : value_(std::move(value)) {}
    // Without it a string literal would turn into a boolean.
    Variant(const char16_t* value) : value_(std::u16string(value)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    bool isString() const { return std::holds_alternative<std::u16string>(value_); }

    // As automation's IsNumeric: a number, a boolean, empty, or a string that reads as a number
    // (outer blanks, a sign, digits with an optional '.' fraction and an optional exponent).
    bool isNumeric() const;

    // The numeric value: true is -1, empty is 0. Throws errors::typeMismatch() when not numeric.
    double toDouble() const;
    // Rounded half to even; outside the type's range: errors::overflow(). Not numeric:
    // errors::typeMismatch().
    std::int16_t toInt16() const;
    std::int32_t toInt32() const;

    // Empty: ""; booleans "True"/"False"; doubles with up to 15 significant digits.
    std::u16string toString() const;

private:
    std::variant<std::monostate, std::int16_t, std::int32_t, double, bool, std::u16string> value_;
};

}  // namespace ravurevare
