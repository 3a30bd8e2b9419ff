// A lossy network: requests that are never answered, and connections that drop after the
// server did the work.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;

using namespace std::chrono_literals;

std::string Target(const char* kind, int term) {
    return std::string("//term/object/") + kind + "Object.spg?termKey=" + std::to_string(term) +
           "&objectKey=1";
}

std::string RawGet(const std::string& target, const std::string& cookie) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
}

// Log lines whose request starts so.
std::vector<TLogLine> LinesOf(const std::vector<TLogLine>& log, const std::string& start) {
    std::vector<TLogLine> lines;
    for (const TLogLine& line : log)
        if (line.request.rfind(start, 0) == 0) lines.push_back(line);
    return lines;
}

// From the second request on none is answered or does anything; each is in the log while it
// is still held, and a stop lets go of them at once, with no answer.
TEST(LossyServer, RequestsFromTheNthOnAreHeldAndLoggedWhenTheyArrive) {
    TRunningServer server({.silentAfter = 2});
    std::string cookie;
    {
        // Gone before the stop: an idle connection would hold it for its keep-alive time.
        httplib::Client client = server.Client();
        cookie = LogIn(client, kUser, kPassword);
        ASSERT_EQ(client.Get(Target("relate", 1), WithCookie(cookie))->status, 200);
    }
    const auto sent = std::chrono::system_clock::now();
    const std::vector<std::string> held = {Target("relate", 2), Target("unrelate", 1),
                                           Target("relate", 3)};
    std::atomic<int> ended = 0;
    std::vector<httplib::Error> errors(held.size(), httplib::Error::Success);
    std::vector<std::thread> waiting;
    for (std::size_t i = 0; i < held.size(); ++i) {
        waiting.emplace_back([&, i] {
            httplib::Client client = server.Client();
            const httplib::Result res = client.Get(held[i], WithCookie(cookie));
            errors[i] = res ? httplib::Error::Success : res.error();
            ++ended;
        });
    }
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         server.Ostrane().Held() < held.size() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server.Ostrane().Held(), held.size());
    // Other pages are still served.
    {
        httplib::Client client = server.Client();
        EXPECT_EQ(client.Get("/login")->status, 200);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ended, 0);
    const std::vector<TLogLine> atArrival = ParseLog(server.LogSoFar());
    for (const char* keys : {"termKey=2 objectKey=1", "termKey=1 objectKey=1", "termKey=3"}) {
        SCOPED_TRACE(keys);
        const std::vector<TLogLine> lines = LinesOf(atArrival, "GET //term/object/");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const TLogLine& line) {
                                    return line.request.find(keys) != std::string::npos &&
                                           line.request.ends_with(" held") && !line.milliseconds &&
                                           line.when >= sent - 1ms;
                                }),
                  1);
    }

    const auto stopping = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    for (std::thread& thread : waiting) thread.join();
    EXPECT_THAT(errors, ::testing::Each(httplib::Error::Read));
    EXPECT_EQ(server.Ostrane().Relations(), (std::vector<TRelation>{{"1", "1"}}));
    EXPECT_EQ(server.Ostrane().Held(), 0u);
    // Letting go adds no line: each held request has its one line, from its arrival.
    const std::vector<TLogLine> log = ParseLog(server.LogSoFar());
    EXPECT_EQ(LinesOf(log, "GET //term/object/unrelateObject.spg").size(), 1u);
    EXPECT_EQ(LinesOf(log, "GET //term/object/relateObject.spg").size(), 3u);
}

// Every second request is done, relate and unrelate alike, and its connection then closes
// with not a byte of an answer; the others are answered as usual.
TEST(LossyServer, EveryKthRequestIsDoneAndItsConnectionClosesUnanswered) {
    TRunningServer server({.cutEvery = 2});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);

    test::TRawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    const std::optional<test::TRawResponse> first =
        connection.Exchange(RawGet(Target("relate", 1), cookie));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // The second, on the same connection.
    EXPECT_EQ(connection.ExchangeUntilClosed(RawGet(Target("relate", 2), cookie)), "");

    const httplib::Result third = client.Get(Target("relate", 3), WithCookie(cookie));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    const httplib::Result fourth = client.Get(Target("unrelate", 1), WithCookie(cookie));
    ASSERT_FALSE(fourth);
    EXPECT_EQ(fourth.error(), httplib::Error::Read);
    // A page is no relate request: neither counted nor cut.
    const httplib::Result relations = client.Get("/api/relations", WithCookie(cookie));
    ASSERT_TRUE(relations);
    EXPECT_EQ(relations->status, 200);
    EXPECT_EQ(server.Ostrane().Relations(), (std::vector<TRelation>{{"2", "1"}, {"3", "1"}}));
    EXPECT_EQ(server.Ostrane().RelateRequests(), 4u);

    std::vector<std::string> requests;
    for (const TLogLine& line : LinesOf(ParseLog(server.StopAndLog()), "GET //term/object/")) {
        EXPECT_TRUE(line.milliseconds);
        requests.push_back(line.request);
    }
    // A cut request's line comes after its connection closed, maybe after the next one's.
    EXPECT_THAT(requests, ::testing::UnorderedElementsAre(
                              "GET //term/object/relateObject.spg termKey=1 objectKey=1 200",
                              "GET //term/object/relateObject.spg termKey=2 objectKey=1 cut",
                              "GET //term/object/relateObject.spg termKey=3 objectKey=1 200",
                              "GET //term/object/unrelateObject.spg termKey=1 objectKey=1 cut"));
}

// A request cut short of its answer still counts against a login, and one past it is cut too:
// nothing done, no answer.
TEST(LossyServer, ACutRequestCountsAgainstItsLogin) {
    TRunningServer server({.sessionRequests = 2, .cutEvery = 2});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    std::vector<bool> answered;
    for (int term = 1; term <= 4; ++term)
        answered.push_back(bool(client.Get(Target("relate", term), WithCookie(cookie))));
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(server.Ostrane().Relations(), (std::vector<TRelation>{{"1", "1"}, {"2", "1"}}));
}

}  // namespace
}  // namespace varnock::devserver
