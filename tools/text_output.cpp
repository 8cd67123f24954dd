#include "text_output.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>

#include "common/text.h"

namespace ravurevare::tool {

namespace {

template <typename Float>
std::string shortest(Float value) {
    // JSON and most CSV readers know no infinities or NaN; they are written as words.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Escapes what would break a line or a string; everything else passes as it is.
template <typename Escape>
std::string escaped(std::string_view utf8, Escape escape) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '"')
            out += escape(c);
        else
            out += c;
    }
    return out;
}

std::string hexEscape(const char* format, char c) {
    char text[8];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(static_cast<unsigned char>(c)));
    return text;
}

std::string namedEscape(char c) {
    switch (c) {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\\': return "\\\\";
        default: return {};
    }
}

}  // namespace

std::string number(float value) { return shortest(value); }
std::string number(double value) { return shortest(value); }

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

std::string printable(std::u16string_view deviceText) { return printable(text::toUtf8(deviceText)); }

std::string printable(std::string_view utf8) {
    // Backslashes stay as they are (Windows device paths are full of them): only what could
    // break a line or a field is escaped.
    return escaped(utf8, [](char c) {
        if (c == '"' || c == '\\') return std::string(1, c);
        const std::string named = namedEscape(c);
        return named.empty() ? hexEscape("\\x%02x", c) : named;
    });
}

std::string jsonString(std::string_view utf8) {
    return '"' + escaped(utf8, [](char c) {
               if (c == '"') return std::string("\\\"");
               const std::string named = namedEscape(c);
               return named.empty() ? hexEscape("\\u%04x", c) : named;
           }) + '"';
}

std::string jsonString(std::u16string_view deviceText) {
    return jsonString(text::toUtf8(deviceText));
}

}  // namespace ravurevare::tool
