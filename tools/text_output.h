#pragma once
// How the tool writes values: numbers in the shortest text that reads back as the same value,
// and text that came from a plate (serial numbers, operators) escaped so that it can never start
// a line, split a field or end a string of the file it is written to.

#include <string>
#include <string_view>

namespace ravurevare::tool {

// Shortest round-trip text: 26.2 for the single 26.2f, not 26.2000008.
std::string number(float value);
std::string number(double value);

// The current time as ISO 8601 in UTC: 2026-12-13T02:40:00Z.
std::string utcNow();

// Printable UTF-8: control characters and DEL become escapes (\n, \t, \x1b).
std::string printable(std::string_view utf8);
std::string printable(std::u16string_view deviceText);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view utf8);
std::string jsonString(std::u16string_view deviceText);

}  // namespace ravurevare::tool
