#pragma once
// The one error type of the C++ host API: what kind of failure it is, the number and source the
// component gives it (the library's own errors carry their category's number), and its text.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ravurevare {

enum class ErrorCategory {
    Argument = 1,   // a value out of range, a plate of another session
    NotFound = 2,   // no plate with that number, serial number or path
    Component = 3,  // the component refused: number and source are its own
    Plate = 4,      // a plate failed: removed, silent, or it did not take a command
    State = 5,      // not now: reading before a start, zeroing during a run
    System = 6,     // the plates cannot be reached at all (no backend, udev out of reach)
    Internal = 7,   // out of memory or another unexpected failure
};

class Error : public std::runtime_error {
public:
    Error(ErrorCategory category, std::int32_t number, std::string source, const std::string& text)
        : std::runtime_error(text), category_(category), number_(number), source_(std::move(source)) {}
    // An error of the library itself: its number is its category's.
    Error(ErrorCategory category, const std::string& text)
        : Error(category, static_cast<std::int32_t>(category), "ravurevare", text) {}

    ErrorCategory category() const { return category_; }
    std::int32_t number() const { return number_; }
    const std::string& source() const { return source_; }
    std::string text() const { return what(); }

private:
    ErrorCategory category_;
    std::int32_t number_;
    std::string source_;
};

}  // namespace ravurevare
