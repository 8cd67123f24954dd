/*
 * Decides whether the live view answers a request. With no token, only requests whose Host names
 * loopback get in. With a token, the request must carry it in the query, in the port-named cookie
 * or in a Bearer header. In both cases a POST must also come from the page's scripts. A match in
 * the query is reported apart so that the answer can set the cookie, and each candidate of the
 * token's length is compared over every byte.
 */
#include "access_token.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>

namespace ravurevare::tool::serve {

namespace {

// Matched case for case, with its one space, at the very start of the Authorization header.
constexpr std::string_view kBearer = "Bearer ";

// Strips only spaces, as they sit around each name=value pair of a Cookie header and after the
// Bearer prefix.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Empty text fails, so "127..0.1" and a Host of "localhost:" are both refused.
bool isDecimal(std::string_view text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Four decimal numbers of at most 255, the first 127: what a browser takes for an address and
// never looks up as a name.
bool isLoopbackIpv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return false;
        const std::string_view number = text.substr(0, dot);
        // Allowing at most three digits keeps stoi in range; "256" and "1234" are both refused.
        if (!isDecimal(number, 3) || std::stoi(std::string(number)) > 255) return false;
        if (part == 0 && number != "127") return false;
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    return true;
}

}  // namespace

// Unlike namesLoopback, this takes "::1" unbracketed, as a listen address is written.
bool isLoopback(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || isLoopbackIpv4(host);
}

bool namesLoopback(std::string_view hostHeader) {
    const bool bracketed = !hostHeader.empty() && hostHeader.front() == '[';
    const std::size_t nameEnd = bracketed ? hostHeader.find(']') : hostHeader.find(':');
    if (bracketed && nameEnd == std::string_view::npos) return false;
    const std::string_view name = hostHeader.substr(0, bracketed ? nameEnd + 1 : nameEnd);
    const std::string_view rest = hostHeader.substr(name.size());
    // A port is one to five digits with nothing after them, so "localhost:80x" is refused.
    const bool portOrNothing = rest.empty() || (rest.front() == ':' && isDecimal(rest.substr(1), 5));
    return portOrNothing && (name == "localhost" || name == "[::1]" || isLoopbackIpv4(name));
}

std::string makeToken() {
    std::random_device random;
    std::string token;
    // Four words of eight zero-padded hex digits each make up the 32 digits.
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        token += word;
    }
    return token;
}

// Every byte is compared whatever the first difference, so the time taken tells nothing about
// how much of a guess was right.
bool AccessCheck::matches(const std::string& candidate) const {
    // Only the length is compared before the loop, so a candidate of the wrong length fails at
    // once.
    if (candidate.size() != token_.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < token_.size(); ++i)
        difference |= static_cast<unsigned char>(candidate[i]) ^ static_cast<unsigned char>(token_[i]);
    return difference == 0;
}

// The first pair whose name is exactly this server's cookie name wins; a pair without '=' is
// skipped.
std::optional<std::string> AccessCheck::cookieValue(std::string_view header) const {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        const std::string_view pair = trimmed(header.substr(0, end));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == cookieName_)
            return std::string(pair.substr(equals + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

Access AccessCheck::check(const RequestCredentials& credentials) const {
    // With no token, check grants everything; admit does not call it in that case.
    if (token_.empty()) return Access::Granted;
    // The query is tried first, so a page opened from the printed URL gets its cookie even when a
    // cookie is sent too.
    if (credentials.queryToken && matches(*credentials.queryToken)) return Access::GrantedFromQuery;
    if (const auto cookie = cookieValue(credentials.cookieHeader); cookie && matches(*cookie)) return Access::Granted;
    const std::string_view authorization = credentials.authorizationHeader;
    if (authorization.rfind(kBearer, 0) == 0 && matches(std::string(trimmed(authorization.substr(kBearer.size())))))
        return Access::Granted;
    return Access::Refused;
}

Admission AccessCheck::admit(const RequestFacts& request) const {
    Admission admission;
    if (required()) {
        const Access access = check(request.credentials);
        if (access == Access::Refused) {
            const auto& c = request.credentials;
            // Counts as no credential only when nothing for this server was sent. A Cookie header
            // holding only other cookies still gives 401, while any token offered and wrong gives
            // 403.
            const bool none = !c.queryToken && !cookieValue(c.cookieHeader) &&
                              c.authorizationHeader.empty();
            return {none ? 401 : 403, false,
                    none ? "this live view needs its access token: open the URL it printed at its start"
                         : "wrong access token"};
        }
        admission.setCookie = access == Access::GrantedFromQuery;
    } else if (!namesLoopback(request.hostHeader)) {
        return {403, false, "this live view answers only to a loopback host name"};
    }
    // This check comes after the token check and applies to token and loopback servers alike.
    if (request.method == "POST" && !request.fromPageScript) return {403, false, "commands come from the page only"};
    return admission;
}

std::string AccessCheck::cookie() const {
    // Path=/ sends the cookie with every request of the page, HttpOnly keeps it from scripts, and
    // SameSite=Strict keeps other sites' requests from carrying it.
    return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

// Example: port 8080 gives the cookie name "ravurevare_token_8080".
void AccessCheck::nameCookieForPort(int port) { cookieName_ = "ravurevare_token_" + std::to_string(port); }

}  // namespace ravurevare::tool::serve
