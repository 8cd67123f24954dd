/*
 * Judges an HTTP request from the bytes received so far. An overlong request line, an overlarge
 * head or too many header lines is refused as soon as those bytes show it, even before the head
 * ends. Until a blank line ends the head the answer is NeedMore. After that, each Content-Length
 * is read and Transfer-Encoding is refused, and the answer is Complete, with the length of head
 * and body, once every byte of it has come.
 */
#include "request_head.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace ravurevare::tool::serve {

namespace {

using Verdict = RequestAssessment::Verdict;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

RequestAssessment refused(int status, std::string reason) { return {Verdict::Refused, 0, status, std::move(reason)}; }

bool namesHeader(std::string_view line, std::string_view name) {
    // The name must be followed directly by a colon, so "Content-Length-X" or a space before the
    // colon does not match; letter case is ignored.
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view valueOf(std::string_view line) {
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// Digits only, and few enough of them that no overflow is possible.
std::optional<std::size_t> lengthOf(std::string_view value) {
    // Eighteen digits stay below 10^18, which fits a 64-bit size_t.
    if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::size_t length = 0;
    for (const char c : value) length = length * 10 + static_cast<std::size_t>(c - '0');
    return length;
}

}  // namespace

RequestAssessment assessRequest(std::string_view received, const RequestLimits& limits) {
    const std::size_t lineEnd = received.find(kLineEnd);
    // Without a line end yet, everything received counts as the request line, so a long one is
    // refused before it ends.
    if (std::min(lineEnd, received.size()) > limits.requestLine) return refused(414, "the request's address is too long");

    const std::size_t headEnd = received.find(kHeadEnd);
    // The head keeps the last header's CRLF but not the blank line, so every line in it, the
    // request line included, ends in exactly one CRLF.
    const std::string_view head = received.substr(0, headEnd == std::string_view::npos ? received.size() : headEnd + 2);
    if (head.size() > limits.head) return refused(431, "the request's headers are too large");
    std::size_t lines = 0;
    // "GET / HTTP/1.1\r\nHost: x\r\n" counts 2: the request line and one header.
    for (std::size_t at = head.find(kLineEnd); at != std::string_view::npos; at = head.find(kLineEnd, at + 2)) ++lines;
    // The request line is the first of them.
    if (lines > limits.headerLines + 1) return refused(431, "the request has too many headers");
    if (headEnd == std::string_view::npos) return {};

    std::optional<std::size_t> bodyLength;
    std::string_view rest = head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find(kLineEnd);
        const std::string_view line = rest.substr(0, end);
        // Every line in head ends in CRLF, so end is never npos here and the prefix removal stays
        // within rest.
        rest.remove_prefix(end + 2);
        if (namesHeader(line, "Transfer-Encoding")) return refused(411, "send the request's body with a Content-Length");
        if (!namesHeader(line, "Content-Length")) continue;
        const auto length = lengthOf(valueOf(line));
        // Repeated Content-Length headers pass only if they agree: 5 and 5 pass, 5 and 6 are
        // refused.
        if (!length || (bodyLength && *bodyLength != *length)) return refused(400, "the request's Content-Length is not one number");
        bodyLength = length;
    }
    // A request without a Content-Length has no body: nothing more is waited for.
    const std::size_t body = bodyLength.value_or(0);
    if (body > limits.body) return refused(413, "the request's body is larger than any request here needs");
    // With the blank line starting at byte 100 and a body of 10, the request is 100 + 4 + 10 = 114
    // bytes.
    const std::size_t length = headEnd + kHeadEnd.size() + body;
    if (received.size() < length) return {};
    return {Verdict::Complete, length, 0, {}};
}

}  // namespace ravurevare::tool::serve
