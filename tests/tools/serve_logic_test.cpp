// The live view's own logic that the browser test cannot pin down: what a slow page gets from
// the latest-data ring, who the access check lets in, and which files a download can reach.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "access_token.h"
#include "latest_data.h"
#include "recording_list.h"

namespace ravurevare::tool::serve {
namespace {

using namespace std::chrono_literals;

std::vector<Forces> samples(float from, int count) {
    std::vector<Forces> out;
    for (int i = 0; i < count; ++i) out.push_back({from + static_cast<float>(i), 0, 0});
    return out;
}

TEST(LatestDataTest, EachStreamGetsEverySampleOnceWhileItKeepsUp) {
    LatestData data(2, 100);
    auto fast = data.startCursor();
    data.append({samples(0, 10), samples(100, 3)}, {{1, 2}, {0, 0}});
    auto news = data.read(fast, 0ms);
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].first, 0u);
    EXPECT_EQ(news[0].forces.size(), 10u);
    EXPECT_EQ(news[0].counters.gaps, 1);
    EXPECT_EQ(news[0].counters.clipped, 2);
    EXPECT_EQ(news[1].forces.size(), 3u);

    data.append({samples(10, 5), {}}, {});
    news = data.read(fast, 0ms);
    EXPECT_EQ(news[0].first, 10u);
    ASSERT_EQ(news[0].forces.size(), 5u);
    EXPECT_EQ(news[0].forces[0][0], 10.0f);
    EXPECT_EQ(news[1].first, 3u);
    EXPECT_TRUE(news[1].forces.empty());
    EXPECT_TRUE(data.read(fast, 0ms).empty()) << "nothing new: nothing sent again";
}

// A page that falls behind gets the latest samples and a count of what it missed; the ring
// never holds more than its capacity however far behind a page is.
TEST(LatestDataTest, AStreamThatFallsBehindSkipsToTheLatest) {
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
    EXPECT_TRUE(data.read(cursor, 10s).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "closing must wake a waiting stream";
    EXPECT_TRUE(data.closed());
    closer.join();
}

TEST(AccessTokenTest, TokensAreLongRandomAndDifferent) {
    const std::string a = makeToken(), b = makeToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(AccessTokenTest, LoopbackHosts) {
    for (const std::string host : {"127.0.0.1", "127.1.2.3", "localhost", "::1"}) EXPECT_TRUE(isLoopback(host)) << host;
    for (const std::string host : {"0.0.0.0", "::", "192.168.1.5", "127example.com", "localhost.evil.example", ""})
        EXPECT_FALSE(isLoopback(host)) << host;
}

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
    const auto get = [](std::string host, RequestCredentials c = {}) { return RequestFacts{"GET", host, false, c}; };
    const AdmitCase cases[] = {
        {"loopback page", false, get("127.0.0.1:8080"), 0, false},
        {"loopback by name", false, get("localhost:8080"), 0, false},
        {"IPv6 loopback", false, get("[::1]:8080"), 0, false},
        {"a rebound name on loopback", false, get("evil.example:8080"), 403, false},
        {"a command from the page", false, {"POST", "127.0.0.1:1", true, {}}, 0, false},
        {"a command from elsewhere", false, {"POST", "127.0.0.1:1", false, {}}, 403, false},
        {"no token at all", true, get("10.0.0.2:8080"), 401, false},
        {"token in the URL", true, get("10.0.0.2:8080", {token, "", ""}), 0, true},
        {"wrong token in the URL", true, get("10.0.0.2:8080", {wrong, "", ""}), 403, false},
        {"shorter token", true, get("10.0.0.2:8080", {token.substr(0, 31), "", ""}), 403, false},
        {"token cookie", true, get("10.0.0.2:8080", {{}, "a=b; ravurevare_token=" + token + "; c=d", ""}), 0, false},
        {"wrong cookie", true, get("10.0.0.2:8080", {{}, "ravurevare_token=" + wrong, ""}), 403, false},
        {"a cookie of another name", true, get("10.0.0.2:8080", {{}, "other_ravurevare_token=" + token, ""}), 401, false},
        {"bearer header", true, get("10.0.0.2:8080", {{}, "", "Bearer " + token}), 0, false},
        {"token without Bearer", true, get("10.0.0.2:8080", {{}, "", token}), 403, false},
        {"token needed on loopback too", true, get("127.0.0.1:8080"), 401, false},
        {"a command with the token, from elsewhere", true, {"POST", "h", false, {token, "", ""}}, 403, false},
    };
    for (const auto& c : cases) {
        const AccessCheck check(c.tokenNeeded ? token : "");
        const Admission admission = check.admit(c.request);
        EXPECT_EQ(admission.refusal, c.refusal) << c.what;
        EXPECT_EQ(admission.setCookie, c.setCookie) << c.what;
        EXPECT_EQ(admission.reason.empty(), c.refusal == 0) << c.what;
    }
}

TEST(RecordingListTest, DownloadsReachOnlyListedRecordingsByNumber) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ravurevare_serve_recording_list";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    RecordingList list(dir);
    const auto first = list.newPath("2026-12-13T05:30:00Z");
    EXPECT_EQ(first, dir / "recording-20261213T053000Z.csv");
    std::ofstream(first) << "x";
    EXPECT_EQ(list.add(first, "complete", 10), 1);
    // Same second: neither the listed name nor a file already there is taken again.
    std::ofstream(dir / "recording-20261213T053000Z-2.csv") << "someone else's";
    const auto second = list.newPath("2026-12-13T05:30:00Z");
    EXPECT_EQ(second, dir / "recording-20261213T053000Z-3.csv");
    EXPECT_EQ(list.add(second, "interrupted", 5), 2);

    ASSERT_TRUE(list.find("1"));
    EXPECT_EQ(list.find("1")->path, first);
    EXPECT_EQ(list.find("2")->status, "interrupted");
    for (const std::string& bad : {std::string("0"), std::string("3"), std::string(), std::string("-1"),
                                  std::string("01x"), std::string("1/../../etc/passwd"),
                                  std::string("99999999999999999999"), first.string(),
                                  std::string("recording-20261213T053000Z.csv")})
        EXPECT_FALSE(list.find(bad)) << bad;
}

}  // namespace
}  // namespace ravurevare::tool::serve
