#include "access_token.h"

#include <cstdio>
#include <random>
#include <string_view>

namespace ravurevare::tool::serve {

namespace {

constexpr std::string_view kCookieName = "ravurevare_token";
constexpr std::string_view kBearer = "Bearer ";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::optional<std::string> cookieValue(std::string_view header) {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        const std::string_view pair = trimmed(header.substr(0, end));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == kCookieName)
            return std::string(pair.substr(equals + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// "127.0.0.1:8080" -> "127.0.0.1", "[::1]:8080" -> "[::1]", "localhost" -> "localhost".
std::string hostOf(const std::string& hostHeader) {
    if (!hostHeader.empty() && hostHeader.front() == '[') return hostHeader.substr(0, hostHeader.find(']') + 1);
    return hostHeader.substr(0, hostHeader.find(':'));
}

}  // namespace

bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string makeToken() {
    std::random_device random;
    std::string token;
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
    if (candidate.size() != token_.size()) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < token_.size(); ++i)
        difference |= static_cast<unsigned char>(candidate[i]) ^ static_cast<unsigned char>(token_[i]);
    return difference == 0;
}

Access AccessCheck::check(const RequestCredentials& credentials) const {
    if (token_.empty()) return Access::Granted;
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
            const bool none = !c.queryToken && !cookieValue(c.cookieHeader) &&
                              c.authorizationHeader.empty();
            return {none ? 401 : 403, false,
                    none ? "this live view needs its access token: open the URL it printed at its start"
                         : "wrong access token"};
        }
        admission.setCookie = access == Access::GrantedFromQuery;
    } else if (!isLoopback(hostOf(request.hostHeader))) {
        return {403, false, "this live view answers only to a loopback host name"};
    }
    if (request.method == "POST" && !request.fromPageScript) return {403, false, "commands come from the page only"};
    return admission;
}

std::string AccessCheck::cookie() const {
    return std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace ravurevare::tool::serve
