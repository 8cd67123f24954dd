#pragma once
// The one exception type of the component: host argument errors carry the number, source and
// description that a COM host sees in Err.Number, Err.Source and Err.Description. The COM layer
// turns it into an HRESULT with IErrorInfo; C++ hosts catch it directly.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ravurevare {

// Source of every error the component raises.
inline constexpr const char* kErrorSource = "VI ZIV ODE ZI Ruzevo Vadirerud";

// Base of object-defined automation errors.
inline constexpr std::int32_t kObjectErrorBase = static_cast<std::int32_t>(0x80040000u);

class ComponentError : public std::runtime_error {
public:
    ComponentError(std::int32_t number, std::string description, std::string source = kErrorSource)
        : std::runtime_error(description),
          number_(number),
          source_(std::move(source)),
          description_(std::move(description)) {}

    // The automation error number: a small runtime error number (9, 6, 13) or an HRESULT-style
    // object error (kObjectErrorBase + n).
    std::int32_t number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

namespace errors {

// Automation runtime errors, numbered as automation hosts know them.
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kTypeMismatch = 13;

inline ComponentError subscriptOutOfRange() {
    return ComponentError(kSubscriptOutOfRange, "Subscript out of range");
}
inline ComponentError overflow() { return ComponentError(kOverflow, "Overflow"); }
inline ComponentError outOfMemory() { return ComponentError(kOutOfMemory, "Out of memory"); }
inline ComponentError typeMismatch() { return ComponentError(kTypeMismatch, "Type mismatch"); }

}  // namespace errors
}  // namespace ravurevare
