// A server as busy as a real one: busy answers, rate limits, logins that end, answers that wait.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string RelateTarget(int term) {
    return "//term/object/relateObject.spg?termKey=" + std::to_string(term) + "&objectKey=1";
}

struct TBusyCase {
    const char* name;
    TServerSettings settings;
    // Each request's status and Retry-After; a pause of `pause` comes before request `pauseAt`.
    std::vector<std::pair<int, const char*>> answers;
    std::size_t pauseAt = 0;
    std::chrono::milliseconds pause{0};
};

// Busy answers do nothing: every K-th with its Retry-After, and every one for the length of a
// maintenance, which ends by itself.
TEST(BusyServer, BusyAnswersCarryTheirRetryAfterAndDoNothing) {
    using namespace std::chrono_literals;
    const TBusyCase cases[] = {
        {"every third",
         {.busyEvery = 3},
         {{200, ""}, {200, ""}, {503, "1"}, {200, ""}, {200, ""}, {503, "1"}, {200, ""}}},
        {"every second, Retry-After: 2",
         {.busyEvery = 2, .busyRetryAfter = 2},
         {{200, ""}, {503, "2"}, {200, ""}, {503, "2"}}},
        {"maintenance from the third",
         {.maintenanceAfter = 3, .maintenanceFor = 60s, .maintenanceRetryAfter = 5},
         {{200, ""}, {200, ""}, {503, "5"}, {503, "5"}, {503, "5"}}},
        {"a maintenance that ends",
         {.maintenanceAfter = 2, .maintenanceFor = 300ms, .maintenanceRetryAfter = 5},
         {{200, ""}, {503, "5"}, {503, "5"}, {200, ""}, {200, ""}},
         3,
         400ms},
        // Maintenance wins over a busy answer that would have come.
        {"maintenance and every second",
         {.busyEvery = 2, .maintenanceAfter = 3, .maintenanceFor = 60s, .maintenanceRetryAfter = 5},
         {{200, ""}, {503, "1"}, {503, "5"}, {503, "5"}}},
    };
    for (const TBusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRunningServer server(c.settings);
        httplib::Client client = server.Client();
        const std::string cookie = LogIn(client, kUser, kPassword);
        std::vector<std::pair<int, std::string>> answers;
        std::vector<TRelation> done;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            if (i == c.pauseAt && c.pause.count() > 0) std::this_thread::sleep_for(c.pause);
            const int term = int(i) + 1;
            const httplib::Result res = client.Get(RelateTarget(term), WithCookie(cookie));
            ASSERT_TRUE(res);
            answers.emplace_back(res->status, res->get_header_value("Retry-After"));
            if (res->status == 200) done.emplace_back(std::to_string(term), "1");
        }
        std::vector<std::pair<int, std::string>> expected;
        for (const auto& [status, retryAfter] : c.answers)
            expected.emplace_back(status, retryAfter);
        EXPECT_EQ(answers, expected);
        std::sort(done.begin(), done.end());
        EXPECT_EQ(server.Ostrane().Relations(), done);
        EXPECT_EQ(server.Ostrane().RelateRequests(), c.answers.size());
    }
}

// At random, one in K is busy on average, now and then two close together, and they do
// nothing.
TEST(BusyServer, BusyAtRandomIsOneInKOnAverage) {
    TRunningServer server({.busyEvery = 5, .busyAtRandom = true});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    std::vector<int> busy;
    for (int term = 1; term <= 500; ++term) {
        const httplib::Result res = client.Get(RelateTarget(term), WithCookie(cookie));
        ASSERT_TRUE(res);
        if (res->status == 503) {
            EXPECT_EQ(res->get_header_value("Retry-After"), "1");
            busy.push_back(term);
        } else {
            ASSERT_EQ(res->status, 200);
        }
    }
    EXPECT_GT(busy.size(), 60u);
    EXPECT_LT(busy.size(), 140u);
    EXPECT_TRUE(std::adjacent_find(busy.begin(), busy.end(),
                                   [](int a, int b) { return b - a < 5; }) != busy.end());
    EXPECT_EQ(server.Ostrane().Relations().size(), 500 - busy.size());
}

struct TLimitCase {
    const char* name;
    TServerSettings settings;
    std::vector<int> statuses;
    const char* retryAfter;
};

// As nginx's limit_req with nodelay: the rate and the burst pass at once, the rest is answered
// at once with the limit's status, 503 and no Retry-After unless told, and does nothing; the
// rate lets one more in after 1/R s.
TEST(BusyServer, ARateLimitAsNginxHasIt) {
    const TLimitCase cases[] = {
        {"nginxDefault", {.rateLimit = 4, .burst = 3}, {200, 200, 200, 200, 503, 503}, ""},
        {"noBurst", {.rateLimit = 4}, {200, 503, 503}, ""},
        {"tooManyWithRetryAfter",
         {.rateLimit = 4, .burst = 1, .rateLimitStatus = 429, .retryAfter = 2},
         {200, 200, 429},
         "2"},
        // As a wiki's API limits a client: 429 with Retry-After above the rate.
        {"tooManyWithoutBurst",
         {.rateLimit = 4, .rateLimitStatus = 429, .retryAfter = 1},
         {200, 429, 429},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRunningServer server(c.settings);
        httplib::Client client = server.Client();
        const std::string cookie = LogIn(client, kUser, kPassword);
        const auto started = std::chrono::steady_clock::now();
        std::vector<int> statuses;
        for (std::size_t term = 1; term <= c.statuses.size(); ++term) {
            const httplib::Result res = client.Get(RelateTarget(int(term)), WithCookie(cookie));
            ASSERT_TRUE(res);
            statuses.push_back(res->status);
            EXPECT_EQ(res->get_header_value("Retry-After"), res->status == 200 ? "" : c.retryAfter);
        }
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
        EXPECT_EQ(statuses, c.statuses);
        const auto accepted = std::size_t(std::count(statuses.begin(), statuses.end(), 200));
        EXPECT_EQ(server.Ostrane().Relations().size(), accepted);
        // Refused requests did not use up the rate: one more passes a quarter second on.
        int status = 0;
        while (status != 200 &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
            const httplib::Result again = client.Get(RelateTarget(99), WithCookie(cookie));
            ASSERT_TRUE(again);
            status = again->status;
        }
        EXPECT_EQ(status, 200);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(240));
    }
}

// As a wiki's ping limiter: a second's counter, from its first request; beyond it each is
// answered at once with the limit's status and a Retry-After, 1 unless told, and does nothing;
// the next second counts anew. A busy answer is counted in the second and wins over the limit.
TEST(BusyServer, BeyondASecondsCountEachIsRefusedUntilTheNextSecond) {
    using namespace std::chrono_literals;
    struct TWindowCase {
        const char* name;
        TServerSettings settings;
        std::vector<std::pair<int, const char*>> first;  // in the first second
        std::vector<std::pair<int, const char*>> next;   // once it has passed
    };
    const TWindowCase cases[] = {
        {"tooManyAbove3",
         {.rateWindow = 3, .rateLimitStatus = 429},
         {{200, ""}, {200, ""}, {200, ""}, {429, "1"}, {429, "1"}},
         {{200, ""}, {200, ""}, {200, ""}, {429, "1"}}},
        {"503WithItsRetryAfter",
         {.rateWindow = 2, .retryAfter = 5},
         {{200, ""}, {200, ""}, {503, "5"}},
         {{200, ""}}},
        {"busyEvery4",
         {.busyEvery = 4, .busyRetryAfter = 2, .rateWindow = 2, .rateLimitStatus = 429},
         {{200, ""}, {200, ""}, {429, "1"}, {503, "2"}, {429, "1"}},
         {{200, ""}, {200, ""}, {503, "2"}}},
    };
    for (const TWindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRunningServer server(c.settings);
        httplib::Client client = server.Client();
        const std::string cookie = LogIn(client, kUser, kPassword);
        int term = 0;
        std::vector<TRelation> done;
        const auto answers = [&](std::size_t count) {
            std::vector<std::pair<int, std::string>> got;
            for (std::size_t i = 0; i < count; ++i) {
                const httplib::Result res = client.Get(RelateTarget(++term), WithCookie(cookie));
                if (!res) return got;
                got.emplace_back(res->status, res->get_header_value("Retry-After"));
                if (res->status == 200) done.emplace_back(std::to_string(term), "1");
            }
            return got;
        };
        const auto expected = [](const std::vector<std::pair<int, const char*>>& list) {
            return std::vector<std::pair<int, std::string>>(list.begin(), list.end());
        };
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(answers(c.first.size()), expected(c.first));
        // The second began after `sent`: every request above fell into it.
        ASSERT_LT(std::chrono::steady_clock::now() - sent, 1s);
        // It began before the last answer came.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(answers(c.next.size()), expected(c.next));
        std::sort(done.begin(), done.end());
        EXPECT_EQ(server.Ostrane().Relations(), done);
        EXPECT_EQ(server.Ostrane().RelateRequests(), c.first.size() + c.next.size());
    }
}

struct TAtOnce {
    int done = 0, turnedAway = 0;
    // What each other request got: "status 401", or httplib's error for one that got no answer.
    std::vector<std::string> other;
};

// `threads` clients at once, each relating `perThread` terms of its own with one login over a
// connection it keeps, as the browser keeps its six: the answers done, those `turnedAway`
// tells, and what any other got. Two hundred requests go over eight connections, not two
// hundred of their own.
template <class TTurnedAway>
TAtOnce RelateAtOnce(TRunningServer& server, const std::string& cookie, int threads, int perThread,
                     TTurnedAway turnedAway) {
    std::atomic<int> done = 0, away = 0;
    std::mutex otherMutex;
    std::vector<std::string> other;
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client own = server.Client();
            own.set_keep_alive(true);
            for (int k = 0; k < perThread; ++k) {
                const httplib::Result res =
                    own.Get(RelateTarget(t * perThread + k + 1), WithCookie(cookie));
                if (res && res->status == 200) {
                    ++done;
                } else if (res && turnedAway(res)) {
                    ++away;
                } else {
                    std::lock_guard lock(otherMutex);
                    other.push_back(res ? "status " + std::to_string(res->status)
                                        : "no answer: " + httplib::to_string(res.error()));
                }
            }
        });
    }
    for (std::thread& client : clients) client.join();
    return {done, away, other};
}

// Many clients at once: exactly the second's count is done, whichever thread gets there.
TEST(BusyServer, ASecondsCountHoldsForRequestsThatComeAtOnce) {
    constexpr int kThreads = 8, kPerThread = 10, kWindow = 30;
    TRunningServer server(TServerSettings{.rateWindow = kWindow, .rateLimitStatus = 429});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    const auto sent = std::chrono::steady_clock::now();
    const auto [done, refused, other] =
        RelateAtOnce(server, cookie, kThreads, kPerThread, [](const httplib::Result& res) {
            return res->status == 429 && res->get_header_value("Retry-After") == "1";
        });
    ASSERT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    EXPECT_EQ(done, kWindow);
    EXPECT_EQ(refused, kThreads * kPerThread - kWindow);
    EXPECT_THAT(other, IsEmpty());
    EXPECT_EQ(server.Ostrane().Relations().size(), std::size_t(kWindow));
}

TEST(BusyServer, ALoginLastsNRequestsThenRedirectsToTheLoginPage) {
    TRunningServer server(TServerSettings{.sessionRequests = 3});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    std::vector<int> statuses;
    for (int term = 1; term <= 5; ++term) {
        const httplib::Result res = client.Get(RelateTarget(term), WithCookie(cookie));
        ASSERT_TRUE(res);
        statuses.push_back(res->status);
        EXPECT_EQ(res->get_header_value("Location"), res->status == 302 ? "/login" : "");
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 302, 302}));
    EXPECT_EQ(server.Ostrane().Relations().size(), 3u);
    // The home page asks for a login again; a cookie never given is still a 401.
    const httplib::Result home = client.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 303);
    EXPECT_EQ(home->get_header_value("Location"), "/login");
    const httplib::Result stranger =
        client.Get(RelateTarget(8), WithCookie("OSTRANE_SESSION=0123"));
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 401);
    // A new login lasts as long again.
    const std::string next = LogIn(client, kUser, kPassword);
    const httplib::Result res = client.Get(RelateTarget(9), WithCookie(next));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// Many requests of one login at once: exactly N are done, every other one is sent to the login
// page, and none is taken for a request without a login.
TEST(BusyServer, ALoginEndsAfterNRequestsAlsoWhenTheyComeAtOnce) {
    constexpr int kThreads = 8, kPerThread = 25, kSession = 50;
    TRunningServer server(TServerSettings{.sessionRequests = kSession});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    const auto [done, redirected, other] =
        RelateAtOnce(server, cookie, kThreads, kPerThread,
                     [](const httplib::Result& res) { return res->status == 302; });
    EXPECT_EQ(done, kSession);
    EXPECT_EQ(redirected, kThreads * kPerThread - kSession);
    EXPECT_THAT(other, IsEmpty());
    EXPECT_EQ(server.Ostrane().Relations().size(), std::size_t(kSession));
}

TEST(BusyServer, CountsItsRelateRequestsAndTheMostUnderWayAtOnce) {
    TRunningServer server(TServerSettings{.answerDelay = std::chrono::milliseconds(200)});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own = server.Client();
            EXPECT_TRUE(own.Get(RelateTarget(t + 1), WithCookie(cookie)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(client.Get(RelateTarget(5), WithCookie(cookie)));
    EXPECT_EQ(server.Ostrane().RelateRequests(), 5u);
    EXPECT_EQ(server.Ostrane().PeakRelating(), 4u);
    const httplib::Result stats = client.Get("/api/stats", WithCookie(cookie));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->body, "{\"relateRequests\":5,\"peakRelating\":4}\n");
    const httplib::Result anonymous = client.Get("/api/stats");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
}

// Answers that wait still come concurrently: the browser's 6 connections and other clients.
TEST(BusyServer, EveryDelayedAnswerWaitsAndManyWaitAtOnce) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kDelay = std::chrono::milliseconds(1000);
    constexpr int kClients = 20;
    TRunningServer server(TServerSettings{.answerDelay = kDelay});
    httplib::Client login = server.Client();
    const std::string cookie = LogIn(login, kUser, kPassword);
    ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));

    // Pages are not delayed.
    const auto start = Clock::now();
    ASSERT_EQ(login.Get("/login")->status, 200);
    EXPECT_LT(Clock::now() - start, kDelay);

    std::vector<Clock::duration> took(kClients);
    std::vector<int> status(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client = server.Client();
            // A refusal waits as long as an acceptance.
            const std::string target =
                c % 4 == 3   ? "//term/object/relateObject.spg?termKey=x&objectKey=1"
                : c % 4 == 2 ? "//term/object/unrelateObject.spg?termKey=" + std::to_string(c) +
                                   "&objectKey=1"
                             : "//term/object/relateObject.spg?termKey=" + std::to_string(c) +
                                   "&objectKey=1";
            const auto sent = Clock::now();
            const httplib::Result res = client.Get(target, WithCookie(cookie));
            took[c] = Clock::now() - sent;
            status[c] = res ? res->status : 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int c = 0; c < kClients; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(status[c], c % 4 == 3 ? 404 : 200);
        EXPECT_GE(took[c], kDelay);
    }
    // The server's own count of those under way at once, not a time that a busy machine
    // stretches: one after the other it would be 1.
    EXPECT_GE(server.Ostrane().PeakRelating(), std::size_t(kClients / 2));
    EXPECT_EQ(server.Ostrane().Relations().size(), std::size_t(kClients / 2));
    // The log gives the time each took.
    int logged = 0;
    for (const TLogLine& line : ParseLog(server.StopAndLog())) {
        if (line.request.find("elateObject.spg") == std::string::npos) continue;
        ++logged;
        ASSERT_TRUE(line.milliseconds);
        EXPECT_GE(*line.milliseconds, 1000.0);
    }
    EXPECT_EQ(logged, kClients);
}

}  // namespace
}  // namespace varnock::devserver
