#pragma once
// What the live view accepts of a request before any of its threads works on it: a request line
// and headers of bounded size and number, and a body no larger than the endpoints need (they
// need none). Judged on the bytes received so far, so that a request that cannot be accepted is
// refused as soon as it shows it, before the rest of it is read, let alone kept.

#include <cstddef>
#include <string>
#include <string_view>

namespace ravurevare::tool::serve {

struct RequestLimits {
    std::size_t requestLine = 4096;  // the method, the path with its query, the version
    std::size_t head = 8192;         // the request line and every header line, with their ends
    std::size_t headerLines = 64;
    std::size_t body = 1024;
};

struct RequestAssessment {
    enum class Verdict { NeedMore, Complete, Refused };
    Verdict verdict = Verdict::NeedMore;
    std::size_t length = 0;  // Complete: the bytes of the request, head and body
    int status = 0;          // Refused: the HTTP status to answer with
    std::string reason;
};

// `received` is what the connection sent so far, from its first byte.
RequestAssessment assessRequest(std::string_view received, const RequestLimits& limits);

}  // namespace ravurevare::tool::serve
