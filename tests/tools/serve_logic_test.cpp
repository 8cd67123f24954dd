// The live view's own logic that the browser test cannot pin down: what a slow page gets from
// the latest-data ring, who the access check lets in, which requests are taken in, what a stream
// event says of forces that are no numbers, and which files a download can reach.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "access_token.h"
#include "byte_ranges.h"
#include "command_queue.h"
#include "latest_data.h"
#include "recording_list.h"
#include "request_head.h"
#include "stream_event.h"

namespace ravurevare::tool::serve {
namespace {

using namespace std::chrono_literals;

// Sample i has x force from + i and zero y and z, so a test tells samples apart by their first
// component: samples(100, 3) gives 100, 101 and 102.
std::vector<Forces> samples(float from, int count) {
    std::vector<Forces> out;
    for (int i = 0; i < count; ++i) out.push_back({from + static_cast<float>(i), 0, 0});
    return out;
}

TEST(LatestDataTest, EachStreamGetsEverySampleOnceWhileItKeepsUp) {
    // Two plates, each with a ring of 100 samples, a capacity the next test shows.
    LatestData data(2, 100);
    auto fast = data.startCursor();
    // The second argument holds counters per plate: plate 0's {1, 2} comes back as 1 gap and 2
    // clipped.
    data.append({samples(0, 10), samples(100, 3)}, {{1, 2}, {0, 0}});
    auto news = data.read(fast, 0ms);
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].first, 0u);
    EXPECT_EQ(news[0].forces.size(), 10u);
    EXPECT_EQ(news[0].counters.gaps, 1);
    EXPECT_EQ(news[0].counters.clipped, 2);
    EXPECT_EQ(news[1].forces.size(), 3u);

    // Plate 1 gets nothing this time, yet its news still appears, with first 3 (the index after
    // its three samples) and no forces.
    data.append({samples(10, 5), {}}, {});
    news = data.read(fast, 0ms);
    EXPECT_EQ(news[0].first, 10u);
    ASSERT_EQ(news[0].forces.size(), 5u);
    EXPECT_EQ(news[0].forces[0][0], 10.0f);
    EXPECT_EQ(news[1].first, 3u);
    EXPECT_TRUE(news[1].forces.empty());
    // read moved the cursor past everything it returned, so a second read with no new appends
    // yields nothing.
    EXPECT_TRUE(data.read(fast, 0ms).empty()) << "nothing new: nothing sent again";
}

// A page that falls behind gets the latest samples and a count of what it missed; the ring
// never holds more than its capacity however far behind a page is.
TEST(LatestDataTest, AStreamThatFallsBehindSkipsToTheLatest) {
    // 25 batches of 10 make 250 samples in a ring of 100. Samples 150..249 remain, so a cursor
    // still at 0 is told it skipped 150 and gets those 100.
    LatestData data(1, 100);
    auto slow = data.startCursor();
    for (int batch = 0; batch < 25; ++batch) data.append({samples(static_cast<float>(batch * 10), 10)}, {});
    const auto news = data.read(slow, 0ms);
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].first, 150u);
    EXPECT_EQ(news[0].skipped, 150u);
    ASSERT_EQ(news[0].forces.size(), 100u);
    EXPECT_EQ(news[0].forces.front()[0], 150.0f);
    EXPECT_EQ(news[0].forces.back()[0], 249.0f);
    // A page opened now starts with what the ring holds.
    EXPECT_EQ(data.startCursor()[0], 150u);
}

TEST(LatestDataTest, AWaitingStreamWakesForDataAndForClosing) {
    LatestData data(1, 10);
    auto cursor = data.startCursor();
    // The append comes after 20 ms, while the read below may wait up to 10 s. The read returns one
    // item once the data lands, without running to the timeout.
    std::thread host([&] {
        std::this_thread::sleep_for(20ms);
        data.append({samples(0, 1)}, {});
    });
    EXPECT_EQ(data.read(cursor, 10s).size(), 1u);
    host.join();

    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        data.close();
    });
    const auto start = std::chrono::steady_clock::now();
    // Once closed, read returns empty instead of waiting out its 10 s; the 5 s bound tells a
    // wake-up from a timeout.
    EXPECT_TRUE(data.read(cursor, 10s).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "closing must wake a waiting stream";
    EXPECT_TRUE(data.closed());
    closer.join();
}

// Checks for 32 lowercase hex digits, enough to encode 16 bytes, and two calls give different
// tokens.
TEST(AccessTokenTest, TokensAreLongRandomAndDifferent) {
    const std::string a = makeToken(), b = makeToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

// isLoopback judges a listen address. Any 127.x address, "localhost" and ::1 (bracketed or not)
// pass. Wildcards, LAN addresses, names that only begin like 127 or localhost, and the empty
// string fail.
TEST(AccessTokenTest, LoopbackListenAddresses) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "[::1]"}) EXPECT_TRUE(isLoopback(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "192.168.1.5", "127example.com", "127.0.0.1.evil.example",
                             "localhost.evil.example", ""})
        EXPECT_FALSE(isLoopback(host)) << host;
}

// Without a token, the Host header is all that tells a page of this machine from a web site whose
// name was made to resolve to 127.0.0.1: only a literal loopback address or "localhost" will do.
TEST(AccessTokenTest, HostHeadersThatNameLoopback) {
    // namesLoopback judges a Host header, where the port is optional.
    for (const char* host : {"127.0.0.1", "127.0.0.1:8080", "127.1.2.3:1", "localhost", "localhost:8080", "[::1]",
                             "[::1]:8080", "127.255.255.255:65535"})
        EXPECT_TRUE(namesLoopback(host)) << host;
    for (const char* host : {"127.0.0.1.evil.example:8080", "127.0.0.1.evil.example", "127.evil.example",
                             "[::1]evil.example", "[::1].evil.example:80", "[::1]:80x", "[::1", "localhost.evil.example",
                             "localhost:80:80", "localhost:", "localhost:http", "evil.example", "127.0.0", "127.0.0.1.",
                             "127.0.0.256", "127.0.0.1:123456", "128.0.0.1", "0.0.0.0", "[::]", "LOCALHOST.", "", ":8080",
                             "127.0.0.1 :80", "127.0.0.1@evil.example"})
        EXPECT_FALSE(namesLoopback(host)) << host;
}

// One admission case: whether a token is required, the request, the expected refusal status (0
// means admitted) and whether a cookie should be set.
struct AdmitCase {
    const char* what;
    bool tokenNeeded;
    RequestFacts request;
    int refusal;
    bool setCookie;
};

TEST(AccessTokenTest, AdmitsOnlyWhatItShould) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string wrong = "0123456789abcdef0123456789abcdee";
    // GETs carry the third RequestFacts field as false and are still admitted; in the cases below,
    // only POSTs with it false are refused, so it marks a command from the page itself.
    // Credentials are given in order: URL token, Cookie header, Authorization header.
    const auto get = [](std::string host, RequestCredentials c = {}) { return RequestFacts{"GET", host, false, c}; };
    // Without a token, Host alone decides, and any non-loopback name gets 403. With a token,
    // missing credentials give 401 and wrong ones give 403. A cookie of another name or port
    // counts as missing. Only a token in the URL sets the cookie. A POST from elsewhere is refused
    // even with the token.
    const AdmitCase cases[] = {
        {"loopback page", false, get("127.0.0.1:8080"), 0, false},
        {"loopback by name", false, get("localhost:8080"), 0, false},
        {"IPv6 loopback", false, get("[::1]:8080"), 0, false},
        {"a rebound name on loopback", false, get("evil.example:8080"), 403, false},
        {"a rebound name that starts like loopback", false, {"POST", "127.0.0.1.evil.example:8080", true, {}}, 403, false},
        {"a rebound name behind an IPv6 loopback", false, {"POST", "[::1]evil.example", true, {}}, 403, false},
        {"a command from the page", false, {"POST", "127.0.0.1:1", true, {}}, 0, false},
        {"a command from elsewhere", false, {"POST", "127.0.0.1:1", false, {}}, 403, false},
        {"no token at all", true, get("10.0.0.2:8080"), 401, false},
        {"token in the URL", true, get("10.0.0.2:8080", {token, "", ""}), 0, true},
        {"wrong token in the URL", true, get("10.0.0.2:8080", {wrong, "", ""}), 403, false},
        {"shorter token", true, get("10.0.0.2:8080", {token.substr(0, 31), "", ""}), 403, false},
        {"token cookie", true, get("10.0.0.2:8080", {{}, "a=b; ravurevare_token_8080=" + token + "; c=d", ""}), 0, false},
        {"wrong cookie", true, get("10.0.0.2:8080", {{}, "ravurevare_token_8080=" + wrong, ""}), 403, false},
        {"a cookie of another name", true, get("10.0.0.2:8080", {{}, "other_ravurevare_token_8080=" + token, ""}), 401, false},
        {"another port's cookie", true, get("10.0.0.2:8080", {{}, "ravurevare_token_8081=" + token, ""}), 401, false},
        {"bearer header", true, get("10.0.0.2:8080", {{}, "", "Bearer " + token}), 0, false},
        {"token without Bearer", true, get("10.0.0.2:8080", {{}, "", token}), 403, false},
        {"token needed on loopback too", true, get("127.0.0.1:8080"), 401, false},
        {"a command with the token, from elsewhere", true, {"POST", "h", false, {token, "", ""}}, 403, false},
    };
    for (const auto& c : cases) {
        // An empty token means none is required, as the tokenNeeded cases show.
        AccessCheck check(c.tokenNeeded ? token : "");
        // The port is part of the cookie name (ravurevare_token_8080), so the 8081 cookie case
        // goes unrecognised.
        check.nameCookieForPort(8080);
        const Admission admission = check.admit(c.request);
        EXPECT_EQ(admission.refusal, c.refusal) << c.what;
        EXPECT_EQ(admission.setCookie, c.setCookie) << c.what;
        // A reason is given exactly when the request is refused.
        EXPECT_EQ(admission.reason.empty(), c.refusal == 0) << c.what;
    }
    AccessCheck check(token);
    check.nameCookieForPort(8080);
    // The cookie text must begin with name=token followed by a semicolon.
    EXPECT_EQ(check.cookie().rfind("ravurevare_token_8080=" + token + ";", 0), 0u) << check.cookie();
}

TEST(RecordingListTest, DownloadsReachOnlyListedRecordingsByNumber) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ravurevare_serve_recording_list";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    RecordingList list(dir);
    // The name is the timestamp without dashes and colons: 2026-12-13T05:30:00Z becomes
    // recording-20261213T053000Z.csv.
    const auto first = list.newPath("2026-12-13T05:30:00Z");
    EXPECT_EQ(first, dir / "recording-20261213T053000Z.csv");
    std::ofstream(first) << "x";
    // add numbers recordings from 1 in order, and find takes that number as text.
    EXPECT_EQ(list.add(first, "complete", 10), 1);
    // Same second: neither the listed name nor a file already there is taken again.
    std::ofstream(dir / "recording-20261213T053000Z-2.csv") << "someone else's";
    // The base name is listed and -2 already exists on disk, so newPath moves on to -3.
    const auto second = list.newPath("2026-12-13T05:30:00Z");
    EXPECT_EQ(second, dir / "recording-20261213T053000Z-3.csv");
    EXPECT_EQ(list.add(second, "interrupted", 5), 2);

    ASSERT_TRUE(list.find("1"));
    EXPECT_EQ(list.find("1")->path, first);
    EXPECT_EQ(list.find("2")->status, "interrupted");
    // A recording being written is taken too, by its part file, though no such name exists yet.
    std::ofstream(dir / "recording-20261213T053001Z.csv.part") << "being written";
    // A .part file holds the plain name, so newPath gives -2.
    EXPECT_EQ(list.newPath("2026-12-13T05:30:01Z"), dir / "recording-20261213T053001Z-2.csv");
    // A symlink to a missing target still counts as taken, though a check that followed the link
    // would find no file there.
    std::filesystem::create_symlink(dir / "nowhere", dir / "recording-20261213T053002Z.csv");
    EXPECT_EQ(list.newPath("2026-12-13T05:30:02Z"), dir / "recording-20261213T053002Z-2.csv") << "a dangling link is taken";

    // find takes only a listed number written in plain decimal. It fails for 0 and 3 (not listed),
    // empty text, a sign, trailing letters, a path, a number too large for any integer, and the
    // recording's own path or file name.
    for (const std::string& bad : {std::string("0"), std::string("3"), std::string(), std::string("-1"),
                                  std::string("01x"), std::string("1/../../etc/passwd"),
                                  std::string("99999999999999999999"), first.string(),
                                  std::string("recording-20261213T053000Z.csv")})
        EXPECT_FALSE(list.find(bad)) << bad;
}

// One start at a time, from the server's side: a second start is refused until the host thread
// says the first recording is over, however close together the two come.
TEST(CommandQueueTest, ASecondStartIsRefusedUntilTheRecordingIsOver) {
    CommandQueue queue;
    const PlateCommand start{PlateCommand::Kind::StartRecording};
    EXPECT_EQ(queue.push(start), Queued::Yes);
    // The first start is still queued, so the second is refused.
    EXPECT_EQ(queue.push(start), Queued::AlreadyRecording);
    ASSERT_TRUE(queue.pop());
    EXPECT_EQ(queue.push(start), Queued::AlreadyRecording) << "taken by the host thread, not over";
    EXPECT_EQ(queue.push({PlateCommand::Kind::StopRecording}), Queued::Yes);
    // Once the host thread calls recordingOver, a start is queued again.
    queue.recordingOver();
    EXPECT_EQ(queue.push(start), Queued::Yes);
}

struct RequestCase {
    const char* what;
    std::string received;
    RequestAssessment::Verdict verdict;
    // Checked only for refused requests; otherwise the status must be 0.
    int status;  // when refused
};

TEST(RequestHeadTest, TakesInOnlyBoundedRequests) {
    using V = RequestAssessment::Verdict;
    const RequestLimits limits;
    const std::string get = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // manyLines holds Host plus headerLines − 1 more lines, exactly headerLines headers.
    // longLine's single header value alone is as long as the whole head limit.
    std::string manyLines = get, longLine = get + "X-Long: " + std::string(limits.head, 'a');
    for (std::size_t i = 1; i < limits.headerLines; ++i) manyLines += "X-" + std::to_string(i) + ": 1\r\n";
    // NeedMore means the blank line or body has not fully arrived. Refusals are 413 for an
    // oversized body, 411 for a body with no length (chunked), 400 for a bad length (negative, too
    // many digits even when the value is 1, or given twice), 431 for too many or too long headers
    // (even before the head ends), and 414 for an overlong request line.
    const RequestCase cases[] = {
        {"a whole GET", get + "\r\n", V::Complete, 0},
        {"a head still coming", get, V::NeedMore, 0},
        {"nothing yet", "", V::NeedMore, 0},
        {"a POST with its small body", "POST /api/zero HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", V::Complete, 0},
        {"a POST whose body is still coming", "POST /api/zero HTTP/1.1\r\ncontent-length:  3 \r\n\r\nab", V::NeedMore, 0},
        {"a POST without a length has no body", "POST /api/zero HTTP/1.1\r\n\r\n", V::Complete, 0},
        {"a body larger than any request needs", "POST / HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", V::Refused, 413},
        {"a body without a length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", V::Refused, 411},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", V::Refused, 400},
        {"a length too long to be one", "POST / HTTP/1.1\r\nContent-Length: 0000000000000000001\r\n\r\n", V::Refused, 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", V::Refused, 400},
        {"as many headers as allowed", manyLines + "\r\n", V::Complete, 0},
        {"one header too many, before the head ends", manyLines + "X-More: 1\r\n", V::Refused, 431},
        {"a header line longer than a head", longLine, V::Refused, 431},
        {"an address too long", "GET /" + std::string(limits.requestLine, 'a'), V::Refused, 414},
    };
    for (const auto& c : cases) {
        const RequestAssessment assessment = assessRequest(c.received, limits);
        EXPECT_EQ(assessment.verdict, c.verdict) << c.what;
        EXPECT_EQ(assessment.status, c.verdict == V::Refused ? c.status : 0) << c.what;
        // On Complete, length counts the whole request, body included: the POST with "abc" gives
        // its full size.
        EXPECT_EQ(assessment.length, c.verdict == V::Complete ? c.received.size() : 0u) << c.what;
    }
    // What follows a whole request (another one sent along) is no part of it.
    const auto two = assessRequest(get + "\r\n" + get + "\r\n", limits);
    EXPECT_EQ(two.verdict, V::Complete);
    // That is the first head plus the "\r\n" that ends it; the second request is left over for
    // later.
    EXPECT_EQ(two.length, get.size() + 2);
}

// Each pair is first and last byte, with −1 open: {99, −1} means byte 99 to the end, and {−1, 10}
// means the last 10 bytes. An empty list is satisfiable. A start at or past the size fails, one
// bad range here fails the whole set, a zero-byte suffix fails, and any range on an empty file
// fails.
TEST(ByteRangesTest, RangesPastTheEndAreUnsatisfiable) {
    using Ranges = std::vector<std::pair<ssize_t, ssize_t>>;
    EXPECT_TRUE(rangesSatisfiable({}, 100));
    EXPECT_TRUE(rangesSatisfiable(Ranges{{0, 99}}, 100));
    EXPECT_TRUE(rangesSatisfiable(Ranges{{99, -1}}, 100));
    EXPECT_TRUE(rangesSatisfiable(Ranges{{-1, 10}}, 100));
    EXPECT_TRUE(rangesSatisfiable(Ranges{{50, 500}}, 100)) << "a last byte past the end is cut to the end";
    EXPECT_FALSE(rangesSatisfiable(Ranges{{100, -1}}, 100));
    EXPECT_FALSE(rangesSatisfiable(Ranges{{1000, 2000}}, 100));
    EXPECT_FALSE(rangesSatisfiable(Ranges{{0, 10}, {200, 300}}, 100));
    EXPECT_FALSE(rangesSatisfiable(Ranges{{-1, 0}}, 100));
    EXPECT_FALSE(rangesSatisfiable(Ranges{{0, -1}}, 0));
}

// A plate whose calibration holds infinity, beside a healthy one: the event stays JSON, the
// forces that are no numbers are null and the healthy plate's are all there.
TEST(StreamEventTest, ForcesThatAreNoNumbersAreNull) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<PlateNews> news(2);
    news[0].forces = {{1.5f, -2.0f, 3.25f}};
    news[1].first = 7;
    news[1].forces = {{inf, -inf, nan}, {0.0f, inf, 1.0f}};
    // The second argument becomes the event's "state" field.
    const std::string event = streamEvent(news, 42);
    // This is server-sent-event framing: it begins with "data: " and ends with a blank line.
    ASSERT_EQ(event.rfind("data: ", 0), 0u);
    ASSERT_EQ(event.substr(event.size() - 2), "\n\n");
    // substr(6) drops "data: ". Parsing without exceptions turns bad JSON into a discarded value
    // that the next line catches.
    const auto json = nlohmann::json::parse(event.substr(6), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << event;
    EXPECT_EQ(json["state"], 42);
    EXPECT_EQ(json["plates"][0]["forces"], nlohmann::json({1.5, -2.0, 3.25}));
    EXPECT_EQ(json["plates"][1]["first"], 7);
    // Each plate's forces are flattened, three values per sample, so two samples give six, with
    // every infinity or NaN written as null.
    EXPECT_EQ(json["plates"][1]["forces"], nlohmann::json({nullptr, nullptr, nullptr, 0.0, nullptr, 1.0}));
}

}  // namespace
}  // namespace ravurevare::tool::serve
