#pragma once
// Who may use the live view. On a loopback address only programs of this machine can reach it,
// and anyone may. On any other address every request must carry the random token printed at
// the start: as ?token= in the first URL (the answer then sets a cookie for the page's own
// requests), as that cookie, or as "Authorization: Bearer <token>". Browsers send a host's
// cookies to every port of it, so the cookie's name carries the port: another server on the same
// host never receives this one's token.

#include <optional>
#include <string>
#include <string_view>

namespace ravurevare::tool::serve {

// A listen address on loopback: a literal of 127.0.0.0/8, ::1 (bracketed or not) or "localhost".
bool isLoopback(std::string_view host);
// A Host header that names loopback literally, as a page opened from a loopback address sends
// it: 127.0.0.0/8, [::1] or exactly "localhost", each with an optional :port. A name that
// merely resolves to loopback (a rebinding web site's) is not one.
bool namesLoopback(std::string_view hostHeader);

// 32 hexadecimal digits from the system's random source.
std::string makeToken();

// The header the page's scripts send with every command.
inline constexpr const char* kPageScriptHeader = "X-Requested-By";

struct RequestCredentials {
    std::optional<std::string> queryToken;  // ?token=
    std::string cookieHeader;               // the whole Cookie header
    std::string authorizationHeader;
};

enum class Access { Granted, GrantedFromQuery, Refused };

// What the server knows of a request when it decides whether to answer it.
struct RequestFacts {
    std::string method;
    std::string hostHeader;   // the Host header: name[:port]
    bool fromPageScript = false;  // carries the header only the page's own scripts send
    RequestCredentials credentials;
};

struct Admission {
    int refusal = 0;         // the HTTP status to refuse with; 0 lets the request in
    bool setCookie = false;  // the token came in the URL: give the page its cookie
    std::string reason;
};

class AccessCheck {
public:
    // An empty token lets every request in (loopback).
    explicit AccessCheck(std::string token) : token_(std::move(token)) {}
    Access check(const RequestCredentials& credentials) const;
    bool required() const { return !token_.empty(); }
    const std::string& token() const { return token_; }
    // Without a token, only requests that name a loopback host: a web site whose name was made
    // to point at 127.0.0.1 does not name it. Commands (POST) only from the page's scripts:
    // other sites' pages cannot send that header without the server's consent.
    Admission admit(const RequestFacts& request) const;
    // The Set-Cookie value that lets the page's later requests in.
    std::string cookie() const;
    // Called once the server's port is known, before it answers anything.
    void nameCookieForPort(int port);

private:
    bool matches(const std::string& candidate) const;
    std::optional<std::string> cookieValue(std::string_view header) const;
    std::string token_;
    std::string cookieName_ = "ravurevare_token";
};

}  // namespace ravurevare::tool::serve
