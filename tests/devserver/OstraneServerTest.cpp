// Direct HTTP tests against TOstraneServer, served in-process on a free 127.0.0.1 port.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "correct horse+battery&staple";
constexpr char kJquery[] = "/*! fake jQuery for tests */ window.$ = window.jQuery = {};";

// One log line: "2026-12-21T11:05:09.042Z GET /login 200 0.3 ms".
struct TLogLine {
    std::chrono::system_clock::time_point when;
    std::string request;                 // "GET /login 200"
    std::optional<double> milliseconds;  // "-" when the request was never routed
};

std::vector<TLogLine> ParseLog(const std::string& log) {
    static const std::regex kLine(
        R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z (.+) (?:(\d+\.\d) ms|-)$)");
    std::vector<TLogLine> lines;
    std::istringstream stream(log);
    for (std::string text; std::getline(stream, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, kLine)) {
            ADD_FAILURE() << "not a log line: " << text;
            continue;
        }
        std::tm utc{};
        utc.tm_year = std::stoi(m[1]) - 1900;
        utc.tm_mon = std::stoi(m[2]) - 1;
        utc.tm_mday = std::stoi(m[3]);
        utc.tm_hour = std::stoi(m[4]);
        utc.tm_min = std::stoi(m[5]);
        utc.tm_sec = std::stoi(m[6]);
        TLogLine line;
        line.when = std::chrono::system_clock::from_time_t(timegm(&utc)) +
                    std::chrono::milliseconds(std::stoi(m[7]));
        line.request = m[8];
        if (m[9].matched) line.milliseconds = std::stod(m[9]);
        lines.push_back(line);
    }
    return lines;
}

// A TOstraneServer on its own httplib::Server and thread, stopped by the destructor.
class TRunningServer {
public:
    explicit TRunningServer(TServerSettings settings = {})
        : ostrane_(TCredentials{kUser, kPassword}, kJquery, settings) {
        ostrane_.Install(server_, &log_);
        const TBinding binding = Bind(server_, "127.0.0.1", 0);
        if (!binding.error.empty()) throw std::runtime_error(binding.error);
        port_ = binding.port;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only stops a server that is running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TRunningServer() { Stop(); }

    void Stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }
    // The request log; stops the server first, since the log is written after each response.
    std::string StopAndLog() {
        Stop();
        return log_.str();
    }

    int Port() const { return port_; }
    httplib::Client Client() const { return LocalClient(port_); }
    const TOstraneServer& Ostrane() const { return ostrane_; }

private:
    TOstraneServer ostrane_;
    std::ostringstream log_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class OstraneServerTest : public ::testing::Test {
protected:
    explicit OstraneServerTest(TServerSettings settings = {}) : server_(settings) {}

    std::string LogInOk() {
        std::string cookie = LogIn(client_, kUser, kPassword);
        EXPECT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));
        return cookie;
    }
    std::string RelationsJson(const std::string& cookie) {
        const httplib::Result res = client_.Get("/api/relations", WithCookie(cookie));
        if (!res) return "request failed";
        EXPECT_EQ(res->status, 200);
        return res->body;
    }

    TRunningServer server_;
    httplib::Client client_ = server_.Client();
};

// For how keys of every kind travel and show.
class AnyKeyServerTest : public OstraneServerTest {
protected:
    AnyKeyServerTest() : OstraneServerTest(TServerSettings{.anyKeyKnown = true}) {}
};

// ---- login, cookie, logout ----

TEST_F(OstraneServerTest, LoginPageHasTheFormAndLoadsJquery) {
    const httplib::Result res = client_.Get("/login");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
    EXPECT_THAT(res->body, HasSubstr("<form method=\"post\" action=\"/login\">"));
    EXPECT_THAT(res->body, HasSubstr("id=\"username\" name=\"username\""));
    EXPECT_THAT(res->body, HasSubstr("id=\"password\" name=\"password\""));
    EXPECT_THAT(res->body, HasSubstr("type=\"password\""));
    EXPECT_THAT(res->body, HasSubstr("id=\"login\""));
    EXPECT_THAT(res->body, HasSubstr("<script src=\"/jquery.min.js\"></script>"));
}

TEST_F(OstraneServerTest, LoginSucceedsWithRedirectAndSessionCookie) {
    const httplib::Result res =
        client_.Post("/login", httplib::Params{{"username", kUser}, {"password", kPassword}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    ASSERT_EQ(res->get_header_value_count("Set-Cookie"), 1u);
    const std::string setCookie = res->get_header_value("Set-Cookie");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(setCookie, match,
                                 std::regex(R"(OSTRANE_SESSION=([0-9a-f]+)((; [^;]+)*))")))
        << setCookie;
    EXPECT_GE(match[1].length(), 32);
    const std::string attributes = match[2];
    EXPECT_THAT(attributes, HasSubstr("; HttpOnly"));
    EXPECT_THAT(attributes, HasSubstr("; SameSite=Lax"));
    EXPECT_THAT(attributes, HasSubstr("; Path=/"));
    EXPECT_THAT(attributes, Not(HasSubstr("Max-Age")));
    EXPECT_EQ(server_.Ostrane().SessionCount(), 1u);

    const std::string cookie = test::CookiePair(setCookie);
    const httplib::Result home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_THAT(home->body, HasSubstr("<table id=\"relations\""));
    EXPECT_THAT(home->body, HasSubstr("<script src=\"/jquery.min.js\"></script>"));
}

TEST_F(OstraneServerTest, EveryLoginGetsItsOwnToken) {
    const std::string first = LogInOk();
    const std::string second = LogInOk();
    EXPECT_NE(first, second);
    EXPECT_EQ(server_.Ostrane().SessionCount(), 2u);
}

struct TBadLogin {
    const char* name;
    httplib::Params form;
};

TEST_F(OstraneServerTest, LoginFailsWith401AndTheFormAgain) {
    const std::vector<TBadLogin> cases = {
        {"wrong password", {{"username", kUser}, {"password", "wrong"}}},
        {"wrong user", {{"username", "root"}, {"password", kPassword}}},
        {"password prefix", {{"username", kUser}, {"password", "correct horse"}}},
        {"password longer", {{"username", kUser}, {"password", std::string(kPassword) + "x"}}},
        {"user case", {{"username", "Admin"}, {"password", kPassword}}},
        {"empty fields", {{"username", ""}, {"password", ""}}},
        {"no password field", {{"username", kUser}}},
        {"no fields", {}},
    };
    for (const TBadLogin& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result res = client_.Post("/login", c.form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401);
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        EXPECT_THAT(res->body, HasSubstr("Wrong user name or password"));
        EXPECT_THAT(res->body, HasSubstr("<form method=\"post\" action=\"/login\">"));
        EXPECT_THAT(res->body, HasSubstr("<script src=\"/jquery.min.js\"></script>"));
    }
    EXPECT_EQ(server_.Ostrane().SessionCount(), 0u);
}

TEST_F(OstraneServerTest, FailedLoginEscapesTheUserNameItShowsAgain) {
    const httplib::Result res = client_.Post(
        "/login", httplib::Params{{"username", "\"><script>x</script>"}, {"password", "x"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_THAT(res->body, Not(HasSubstr("<script>x")));
    EXPECT_THAT(res->body, HasSubstr("&quot;&gt;&lt;script&gt;x&lt;/script&gt;"));
}

TEST_F(OstraneServerTest, HomeWithoutSessionRedirectsToLogin) {
    for (const httplib::Headers& headers :
         {httplib::Headers{}, WithCookie("OSTRANE_SESSION=00112233445566778899aabbccddeeff"),
          WithCookie("OSTRANE_SESSION="), WithCookie("other=1")}) {
        const httplib::Result res = client_.Get("/", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status / 100, 3);
        EXPECT_EQ(res->get_header_value("Location"), "/login");
    }
}

TEST_F(OstraneServerTest, SessionCookieIsFoundAmongOtherCookies) {
    const std::string cookie = LogInOk();
    const httplib::Result res = client_.Get("/", WithCookie("a=1; " + cookie + "; b=2"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(OstraneServerTest, LogoutEndsTheSessionAndClearsTheCookie) {
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST /logout" : "GET /logout");
        const std::string cookie = LogInOk();
        const httplib::Result res =
            post ? client_.Post("/logout", WithCookie(cookie), "", "text/plain")
                 : client_.Get("/logout", WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 303);
        EXPECT_EQ(res->get_header_value("Location"), "/login");
        const std::string setCookie = res->get_header_value("Set-Cookie");
        EXPECT_THAT(setCookie, HasSubstr("OSTRANE_SESSION=;"));
        EXPECT_THAT(setCookie, HasSubstr("Max-Age=0"));
        EXPECT_THAT(setCookie, HasSubstr("Path=/"));
        EXPECT_EQ(server_.Ostrane().SessionCount(), 0u);

        // The old cookie is worth nothing now.
        const httplib::Result home = client_.Get("/", WithCookie(cookie));
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status / 100, 3);
        const httplib::Result relate =
            client_.Get("/term/object/relateObject.spg?termKey=1&objectKey=2", WithCookie(cookie));
        ASSERT_TRUE(relate);
        EXPECT_EQ(relate->status, 401);
        EXPECT_TRUE(server_.Ostrane().Relations().empty());
    }
}

// ---- relate and unrelate ----

TEST_F(OstraneServerTest, RequestsWithoutSessionAre401AndChangeNothing) {
    // One relation to show that unrelate without a session leaves it.
    const std::string cookie = LogInOk();
    ASSERT_EQ(
        client_.Get("/term/object/relateObject.spg?termKey=1&objectKey=2", WithCookie(cookie))
            ->status,
        200);
    const std::vector<std::string> targets = {
        "/term/object/relateObject.spg?termKey=847&objectKey=2582",
        "//term/object/relateObject.spg?termKey=847&objectKey=2582",
        "/term/object/unrelateObject.spg?termKey=1&objectKey=2",
        "//term/object/unrelateObject.spg?termKey=1&objectKey=2",
        "/term/object/relateObject.spg",
        "/api/relations",
    };
    for (const httplib::Headers& headers :
         {httplib::Headers{}, WithCookie("OSTRANE_SESSION=00112233445566778899aabbccddeeff"),
          WithCookie("OSTRANE_SESSION=" + cookie.substr(cookie.find('=') + 1, 10))}) {
        for (const std::string& target : targets) {
            SCOPED_TRACE(target);
            const httplib::Result res = client_.Get(target, headers);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 401);
            EXPECT_THAT(res->body, HasSubstr("not logged in"));
        }
    }
    EXPECT_EQ(server_.Ostrane().Relations(), (std::vector<TRelation>{{"1", "2"}}));
}

TEST_F(OstraneServerTest, MissingKeyIs400AndChangesNothing) {
    const std::string cookie = LogInOk();
    for (const char* path : {"/term/object/relateObject.spg", "//term/object/relateObject.spg",
                             "/term/object/unrelateObject.spg"}) {
        for (const char* query : {"", "?", "?termKey=1", "?objectKey=2", "?termkey=1&objectkey=2",
                                  "?termKey1&objectKey2", "?x=1&y=2"}) {
            const std::string target = std::string(path) + query;
            SCOPED_TRACE(target);
            const httplib::Result res = client_.Get(target, WithCookie(cookie));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 400);
            EXPECT_THAT(res->body, HasSubstr("termKey and objectKey"));
        }
    }
    EXPECT_TRUE(server_.Ostrane().Relations().empty());
}

TEST_F(OstraneServerTest, BothPathFormsRelateAndUnrelate) {
    const std::string cookie = LogInOk();
    for (const std::string prefix : {"/", "//"}) {
        SCOPED_TRACE(prefix);
        httplib::Result res = client_.Get(
            prefix + "term/object/relateObject.spg?termKey=847&objectKey=2582", WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));
        EXPECT_EQ(res->body,
                  "{\"result\":\"related\",\"termKey\":\"847\",\"objectKey\":\"2582\","
                  "\"changed\":true}\n");
        EXPECT_EQ(server_.Ostrane().Relations(), (std::vector<TRelation>{{"847", "2582"}}));

        res = client_.Get(prefix + "term/object/unrelateObject.spg?termKey=847&objectKey=2582",
                          WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body,
                  "{\"result\":\"unrelated\",\"termKey\":\"847\",\"objectKey\":\"2582\","
                  "\"changed\":true}\n");
        EXPECT_TRUE(server_.Ostrane().Relations().empty());
    }
    // Other paths are not the relate requests.
    for (const char* target : {"///term/object/relateObject.spg?termKey=1&objectKey=2",
                               "/term/object/relateObjectXspg?termKey=1&objectKey=2",
                               "/term//object/relateObject.spg?termKey=1&objectKey=2",
                               "/x/term/object/relateObject.spg?termKey=1&objectKey=2"}) {
        SCOPED_TRACE(target);
        const httplib::Result res = client_.Get(target, WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    EXPECT_TRUE(server_.Ostrane().Relations().empty());
}

struct TDecodingCase {
    const char* name;
    const char* query;  // as sent, after "?"
    TRelation expected;
};

TEST_F(AnyKeyServerTest, KeysArriveAsPercentDecodedText) {
    const std::vector<TDecodingCase> cases = {
        {"digits", "termKey=847&objectKey=2582", {"847", "2582"}},
        {"space as %20", "termKey=a%20b&objectKey=%20", {"a b", " "}},
        {"plus as %2B", "termKey=a%2Bb&objectKey=%2B", {"a+b", "+"}},
        {"raw plus is a space", "termKey=a+b&objectKey=1", {"a b", "1"}},
        {"ampersand", "termKey=a%26b&objectKey=%26objectKey%3D9", {"a&b", "&objectKey=9"}},
        {"hash", "termKey=%23&objectKey=a%23b", {"#", "a#b"}},
        {"percent", "termKey=%25&objectKey=100%2541", {"%", "100%41"}},
        {"reserved", "termKey=%3B%2F%3F%3A%40%3D&objectKey=%2C%24", {";/?:@=", ",$"}},
        {"unreserved kept", "termKey=A-z_0.9~&objectKey=-", {"A-z_0.9~", "-"}},
        {"quotes and angles", "termKey=%22%27%3C%3E&objectKey=%5C", {"\"'<>", "\\"}},
        {"UTF-8",
         "termKey=%C3%A4%C3%B6%C3%BC%C3%9F&objectKey=%E2%82%AC%F0%9F%98%80",
         {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"lowercase hex", "termKey=%c3%a4&objectKey=%e2%82%ac", {"\xC3\xA4", "\xE2\x82\xAC"}},
        {"empty term key", "termKey=&objectKey=5", {"", "5"}},
        {"empty object key", "termKey=5&objectKey=", {"5", ""}},
        {"both empty", "termKey=&objectKey=", {"", ""}},
        {"other order", "objectKey=2&termKey=1", {"1", "2"}},
        {"extra parameter", "termKey=1&x=y&objectKey=2", {"1", "2"}},
    };
    const std::string cookie = LogInOk();
    for (const TDecodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* action : {"relate", "unrelate"}) {
            const std::string target =
                std::string("//term/object/") + action + "Object.spg?" + c.query;
            const httplib::Result res = client_.Get(target, WithCookie(cookie));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->body, std::string("{\"result\":\"") + action +
                                     "d\",\"termKey\":" + JsonString(c.expected.first) +
                                     ",\"objectKey\":" + JsonString(c.expected.second) +
                                     ",\"changed\":true}\n");
            if (std::string(action) == "relate") {
                EXPECT_EQ(server_.Ostrane().Relations(), std::vector<TRelation>{c.expected});
            } else {
                EXPECT_TRUE(server_.Ostrane().Relations().empty());
            }
        }
    }
}

TEST_F(OstraneServerTest, RelateAndUnrelateAreIdempotent) {
    const std::string cookie = LogInOk();
    const auto send = [&](const char* action) {
        const httplib::Result res =
            client_.Get(std::string("//term/object/") + action + "Object.spg?termKey=7&objectKey=8",
                        WithCookie(cookie));
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200);
        return res ? res->body : std::string();
    };
    EXPECT_THAT(send("relate"), HasSubstr("\"changed\":true"));
    EXPECT_THAT(send("relate"), HasSubstr("\"changed\":false"));
    EXPECT_THAT(send("relate"), HasSubstr("\"changed\":false"));
    EXPECT_EQ(server_.Ostrane().Relations(), (std::vector<TRelation>{{"7", "8"}}));
    EXPECT_THAT(send("unrelate"), HasSubstr("\"changed\":true"));
    EXPECT_THAT(send("unrelate"), HasSubstr("\"changed\":false"));
    EXPECT_TRUE(server_.Ostrane().Relations().empty());
    // Unrelating what was never related is fine too.
    EXPECT_THAT(send("unrelate"), HasSubstr("\"result\":\"unrelated\""));
    EXPECT_TRUE(server_.Ostrane().Relations().empty());
}

TEST_F(OstraneServerTest, ParallelRequestsAllCount) {
    const std::string cookie = LogInOk();
    constexpr int kThreads = 6;
    constexpr int kPerThread = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client = server_.Client();
            client.set_keep_alive(true);
            for (int i = 0; i < kPerThread; ++i) {
                const httplib::Result res =
                    client.Get("//term/object/relateObject.spg?termKey=" + std::to_string(t) +
                                   "&objectKey=" + std::to_string(i),
                               WithCookie(cookie));
                EXPECT_TRUE(res && res->status == 200);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(server_.Ostrane().Relations().size(), std::size_t(kThreads * kPerThread));
}

// ---- a server as busy as a real one ----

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
    std::atomic<int> done = 0, redirected = 0, other = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own = server.Client();
            for (int k = 0; k < kPerThread; ++k) {
                const httplib::Result res =
                    own.Get(RelateTarget(t * kPerThread + k + 1), WithCookie(cookie));
                if (res && res->status == 200)
                    ++done;
                else if (res && res->status == 302)
                    ++redirected;
                else
                    ++other;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(done, kSession);
    EXPECT_EQ(redirected, kThreads * kPerThread - kSession);
    EXPECT_EQ(other, 0);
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

struct TKeyCase {
    const char* name;
    const char* key;  // as sent, percent-encoded
    bool known;
};

TEST_F(OstraneServerTest, OnlyKeysOfOneToNineAsciiDigitsAreKnown) {
    const std::vector<TKeyCase> cases = {
        {"one digit", "0", true},
        {"nine digits", "123456789", true},
        {"leading zeros", "000000001", true},
        {"empty", "", false},
        {"ten digits", "1234567890", false},
        {"letter", "12a", false},
        {"space before", "%201", false},
        {"space after", "1%20", false},
        {"plus sign", "%2B1", false},
        {"minus sign", "-1", false},
        {"decimal point", "1.0", false},
        {"NUL", "1%00", false},
        {"fullwidth digit", "%EF%BC%91", false},
        {"Arabic-Indic digit", "%D9%A3", false},
        {"superscript two", "%C2%B2", false},
        {"not UTF-8", "%FF", false},
    };
    const std::string cookie = LogInOk();
    const auto send = [&](const char* action, const std::string& term, const std::string& object) {
        const httplib::Result res =
            client_.Get(std::string("//term/object/") + action + "Object.spg?termKey=" + term +
                            "&objectKey=" + object,
                        WithCookie(cookie));
        EXPECT_TRUE(res);
        return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
    };
    // A relation with known keys, to show that refused unrelates leave it.
    ASSERT_EQ(send("relate", "5", "6").first, 200);
    const std::vector<TRelation> before = server_.Ostrane().Relations();
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool asTerm : {true, false}) {
            SCOPED_TRACE(asTerm ? "termKey" : "objectKey");
            const std::string term = asTerm ? c.key : "5";
            const std::string object = asTerm ? "6" : c.key;
            for (const char* action : {"relate", "unrelate"}) {
                SCOPED_TRACE(action);
                const auto [status, body] = send(action, term, object);
                if (c.known) {
                    EXPECT_EQ(status, 200);
                } else {
                    EXPECT_EQ(status, 404);
                    EXPECT_THAT(body, HasSubstr(asTerm ? "\"error\":\"unknown termKey\""
                                                       : "\"error\":\"unknown objectKey\""));
                    EXPECT_EQ(server_.Ostrane().Relations(), before);
                }
            }
            // Known: relate and unrelate have left nothing behind either.
            EXPECT_EQ(server_.Ostrane().Relations(), before);
        }
    }
    // Both unknown: the term is named.
    EXPECT_THAT(send("relate", "x", "y").second, HasSubstr("unknown termKey"));
    EXPECT_EQ(server_.Ostrane().Relations(), before);
}

TEST_F(OstraneServerTest, WithoutSessionUnknownKeysAre401) {
    const httplib::Result res = client_.Get("//term/object/relateObject.spg?termKey=x&objectKey=");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

TEST_F(OstraneServerTest, OneConnectionServesManyRequests) {
    const std::string cookie = LogInOk();
    test::TRawConnection connection(server_.Port());
    ASSERT_TRUE(connection.Connected());
    constexpr int kRequests = 50;
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        const std::optional<test::TRawResponse> res = connection.Exchange(
            "GET //term/object/relateObject.spg?termKey=" + std::to_string(i) +
            "&objectKey=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
        ASSERT_TRUE(res) << "the connection ended after " << i << " requests";
        EXPECT_EQ(res->status, 200);
        EXPECT_THAT(res->headers, Not(HasSubstr("connection: close")));
    }
    EXPECT_FALSE(connection.ClosedByServer());
    EXPECT_EQ(server_.Ostrane().Relations().size(), std::size_t(kRequests));
}

// Answers that wait still come concurrently: the browser's 6 connections and other clients.
TEST(DelayedAnswers, EveryAnswerWaitsAndManyWaitAtOnce) {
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

// ---- what a user sees ----

TEST_F(AnyKeyServerTest, RelationsJsonIsSortedAndEscaped) {
    const std::string cookie = LogInOk();
    for (const char* query :
         {"termKey=b&objectKey=2", "termKey=a&objectKey=9", "termKey=b&objectKey=10",
          "termKey=q%22b%5Cs%2Fe%0A%0D%09%01%7F&objectKey=%C3%A4%E2%82%AC",
          "termKey=&objectKey=", "termKey=%FF&objectKey=x"}) {
        ASSERT_EQ(
            client_.Get(std::string("/term/object/relateObject.spg?") + query, WithCookie(cookie))
                ->status,
            200);
    }
    const httplib::Result res = client_.Get("/api/relations", WithCookie(cookie));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));
    EXPECT_EQ(res->body,
              "{\"relations\":["
              "{\"termKey\":\"\",\"objectKey\":\"\"},"
              "{\"termKey\":\"a\",\"objectKey\":\"9\"},"
              "{\"termKey\":\"b\",\"objectKey\":\"10\"},"
              "{\"termKey\":\"b\",\"objectKey\":\"2\"},"
              "{\"termKey\":\"q\\\"b\\\\s/e\\n\\r\\t\\u0001\x7F\","
              "\"objectKey\":\"\xC3\xA4\xE2\x82\xAC\"},"
              "{\"termKey\":\"\\ufffd\",\"objectKey\":\"x\"}"
              "]}\n");
}

TEST_F(OstraneServerTest, RelationsJsonOfNothing) {
    EXPECT_EQ(RelationsJson(LogInOk()), "{\"relations\":[]}\n");
}

TEST_F(AnyKeyServerTest, HomeListsTheRelationsHtmlEscaped) {
    const std::string cookie = LogInOk();
    httplib::Result home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_THAT(home->body, HasSubstr("<span id=\"relation-count\">0</span> relations"));

    for (const char* query :
         {"termKey=847&objectKey=2582", "termKey=%3Cb%3Ex%3C%2Fb%3E&objectKey=%26amp%3B%22%27"}) {
        ASSERT_EQ(
            client_.Get(std::string("//term/object/relateObject.spg?") + query, WithCookie(cookie))
                ->status,
            200);
    }
    home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_THAT(home->get_header_value("Cache-Control"), HasSubstr("no-store"));
    EXPECT_THAT(home->body, HasSubstr("<span id=\"relation-count\">2</span> relations"));
    EXPECT_THAT(home->body, HasSubstr("<tr><td>847</td><td>2582</td></tr>"));
    EXPECT_THAT(home->body,
                HasSubstr("<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>&amp;amp;&quot;&#39;</td></tr>"));
    EXPECT_THAT(home->body, Not(HasSubstr("<b>x")));
}

TEST_F(OstraneServerTest, JqueryIsServedAsJavaScript) {
    const httplib::Result res = client_.Get("/jquery.min.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/javascript"));
    EXPECT_EQ(res->body, kJquery);
}

TEST_F(OstraneServerTest, PlainPageLoadsNoScript) {
    const httplib::Result res = client_.Get("/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
    EXPECT_THAT(res->body, HasSubstr("<html"));
    std::string lower = res->body;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_THAT(lower, Not(HasSubstr("<script")));
    EXPECT_THAT(lower, Not(HasSubstr("jquery")));
}

TEST_F(OstraneServerTest, UnknownPathIs404) {
    const httplib::Result res = client_.Get("/nothing-here");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// ---- HTTP Basic authentication, sign-in in a pop-up ----

class BasicAuthServerTest : public OstraneServerTest {
protected:
    BasicAuthServerTest() : OstraneServerTest(TServerSettings{.basicAuth = true}) {}
};

TEST_F(BasicAuthServerTest, EveryPageAsksForTheAccountFirst) {
    struct TCase {
        const char* name;
        std::optional<std::pair<std::string, std::string>> account;
        int status;
    };
    const std::vector<TCase> cases = {
        {"none", std::nullopt, 401},
        {"wrong password", std::pair<std::string, std::string>{kUser, "wrong"}, 401},
        {"wrong user", std::pair<std::string, std::string>{"root", kPassword}, 401},
        {"the account", std::pair<std::string, std::string>{kUser, kPassword}, 200},
    };
    for (const TCase& c : cases) {
        for (const char* path : {"/login", "/popup-login", "/jquery.min.js", "/plain"}) {
            SCOPED_TRACE(std::string(c.name) + " " + path);
            httplib::Client client = server_.Client();
            if (c.account) client.set_basic_auth(c.account->first, c.account->second);
            const httplib::Result res = client.Get(path);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            EXPECT_EQ(res->has_header("WWW-Authenticate"), c.status == 401);
            if (c.status == 401) {
                EXPECT_EQ(res->get_header_value("WWW-Authenticate"),
                          "Basic realm=\"Ostrane development server\", charset=\"UTF-8\"");
                EXPECT_THAT(res->body, Not(HasSubstr("<form")));
            }
        }
    }
    // Relating needs both: the account and then the login's cookie.
    client_.set_basic_auth(kUser, kPassword);
    const std::string cookie = LogInOk();
    httplib::Client bare = server_.Client();
    const httplib::Result refused =
        bare.Get("//term/object/relateObject.spg?termKey=1&objectKey=2", WithCookie(cookie));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(RelationsJson(cookie), "{\"relations\":[]}\n");
}

TEST_F(OstraneServerTest, PopupLoginTellsItsOpenerAndTheOpenerReloads) {
    const httplib::Result before = client_.Get("/popup-login");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->status, 200);
    EXPECT_THAT(before->body, HasSubstr("<button type=\"button\" id=\"sign-in\">Sign in</button>"));
    EXPECT_THAT(before->body, HasSubstr("window.open('/login?popup=1'"));
    EXPECT_THAT(before->body, HasSubstr("e.origin === location.origin"));
    EXPECT_THAT(before->body, HasSubstr("<script src=\"/jquery.min.js\"></script>"));

    const httplib::Result form = client_.Get("/login?popup=1");
    ASSERT_TRUE(form);
    EXPECT_THAT(form->body, HasSubstr("<input type=\"hidden\" name=\"popup\" value=\"1\">"));
    const httplib::Result plainForm = client_.Get("/login");
    ASSERT_TRUE(plainForm);
    EXPECT_THAT(plainForm->body, Not(HasSubstr("name=\"popup\"")));

    const httplib::Result wrong = client_.Post(
        "/login", httplib::Params{{"username", kUser}, {"password", "wrong"}, {"popup", "1"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_THAT(wrong->body, HasSubstr("name=\"popup\" value=\"1\""));

    const httplib::Result signedIn = client_.Post(
        "/login", httplib::Params{{"username", kUser}, {"password", kPassword}, {"popup", "1"}});
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 200);
    EXPECT_FALSE(signedIn->has_header("Location"));
    EXPECT_THAT(signedIn->body,
                HasSubstr("window.opener.postMessage('ostrane-signed-in', location.origin)"));
    EXPECT_THAT(signedIn->body, HasSubstr("window.close()"));
    const std::string cookie = test::CookiePair(signedIn->get_header_value("Set-Cookie"));
    ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));

    const httplib::Result after = client_.Get("/popup-login", WithCookie(cookie));
    ASSERT_TRUE(after);
    EXPECT_THAT(after->body, HasSubstr("Signed in as <b>admin</b>"));
    EXPECT_THAT(after->body, Not(HasSubstr("sign-in")));
    EXPECT_EQ(RelationsJson(cookie), "{\"relations\":[]}\n");
}

TEST_F(AnyKeyServerTest, LogHasOneLinePerRequestWithTimeAndWithoutSecrets) {
    const auto before = std::chrono::system_clock::now();
    const std::string cookie = LogInOk();
    client_.Get("//term/object/relateObject.spg?termKey=847&objectKey=2582&password=query-secret",
                WithCookie(cookie));
    client_.Post("/login", httplib::Params{{"username", kUser}, {"password", "wrong-pw-123"}});
    client_.Get("/term/object/relateObject.spg?termKey=1%0Ax&objectKey=2%0A", WithCookie(cookie));
    client_.Get("//term/object/unrelateObject.spg?objectKey=9&termKey=8", WithCookie(cookie));
    client_.Get("/no%0Dthing%0Ahere?termKey=5&objectKey=6", WithCookie(cookie));
    {
        // Not HTTP/1.x: answered 400 without routing.
        test::TRawConnection raw(server_.Port());
        raw.Exchange("GET /bad?password=raw-secret HTTP/9.9\r\nCookie: " + cookie + "\r\n\r\n");
    }
    const std::string log = server_.StopAndLog();
    const auto after = std::chrono::system_clock::now();
    // Each request on its own connection and pool thread: lines in any order.
    std::vector<std::string> requests;
    for (const TLogLine& line : ParseLog(log)) {
        requests.push_back(line.request);
        EXPECT_GE(line.when, std::chrono::floor<std::chrono::milliseconds>(before));
        EXPECT_LE(line.when, after);
        EXPECT_EQ(line.milliseconds.has_value(), !line.request.ends_with(" 400")) << line.request;
        if (line.milliseconds) {
            EXPECT_LT(*line.milliseconds, 10000);
        }
    }
    // A relate or unrelate request names its keys, and only those; other paths no parameter.
    EXPECT_THAT(
        requests,
        ::testing::UnorderedElementsAre(
            "POST /login 303", "GET //term/object/relateObject.spg termKey=847 objectKey=2582 200",
            "POST /login 401", "GET /term/object/relateObject.spg termKey=1?x objectKey=2? 200",
            "GET //term/object/unrelateObject.spg termKey=8 objectKey=9 200",
            "GET /no?thing?here 404", ::testing::StartsWith("GET ")));
    EXPECT_EQ(log.back(), '\n');
    for (const std::string& secret :
         {cookie.substr(cookie.find('=') + 1), std::string("wrong-pw-123"), std::string("horse"),
          std::string("query-secret"), std::string("password"), std::string("raw-secret")}) {
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
}

TEST(ServerSocket, AnotherServerCannotTakeABusyPort) {
    httplib::Server first;
    const TBinding bound = Bind(first, "127.0.0.1", 0);
    ASSERT_EQ(bound.error, "");
    httplib::Server second;
    const TBinding refused = Bind(second, "127.0.0.1", bound.port);
    EXPECT_EQ(refused.port, 0);
    EXPECT_EQ(refused.error, "port " + std::to_string(bound.port) + " is already in use");
    // Other failures say what they are.
    httplib::Server third;
    EXPECT_THAT(Bind(third, "192.0.2.1", 0).error, HasSubstr("cannot listen on 192.0.2.1"));
}

TEST(ServerSocket, BacklogHoldsManyClientsConnectingAtOnce) {
    // Bound and listening, but nothing accepts yet: the kernel's queue holds every client.
    httplib::Server server;
    const TBinding bound = Bind(server, "127.0.0.1", 0);
    ASSERT_EQ(bound.error, "");
    constexpr int kClients = 100;
    static_assert(kClients < kListenBacklog);
    std::vector<int> sockets;
    for (int i = 0; i < kClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(bound.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // A client whose SYN was dropped for a full queue tries again only after a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int connected = 0;
    for (const int fd : sockets) {
        pollfd pfd{fd, POLLOUT, 0};
        int error = -1;
        socklen_t size = sizeof error;
        if (poll(&pfd, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0) {
            ++connected;
        }
        close(fd);
    }
    EXPECT_EQ(connected, kClients);
}

// ---- helpers ----

TEST(DevServerHelpers, HtmlEscape) {
    EXPECT_EQ(HtmlEscape("a<b>&\"c'\xC3\xA4"), "a&lt;b&gt;&amp;&quot;c&#39;\xC3\xA4");
    EXPECT_EQ(HtmlEscape(""), "");
}

TEST(DevServerHelpers, JsonString) {
    EXPECT_EQ(JsonString(""), "\"\"");
    EXPECT_EQ(JsonString("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    EXPECT_EQ(JsonString(std::string("\0\x1f\b\f\n\r\t", 7)), "\"\\u0000\\u001f\\b\\f\\n\\r\\t\"");
    EXPECT_EQ(JsonString("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"),
              "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
    EXPECT_EQ(JsonString("\x80|\xC3|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80"),
              "\"\\ufffd|\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|"
              "\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

TEST(DevServerHelpers, ConstantTimeEquals) {
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("secret", "secret"));
    EXPECT_FALSE(ConstantTimeEquals("secret", "secreT"));
    EXPECT_FALSE(ConstantTimeEquals("secret", "secret2"));
    EXPECT_FALSE(ConstantTimeEquals("secret", ""));
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}

TEST(DevServerHelpers, Base64) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64("admin:pw\xff"), "YWRtaW46cHf/");
}

TEST(DevServerHelpers, RandomHex) {
    const std::string a = RandomHex(16);
    const std::string b = RandomHex(16);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
}  // namespace varnock::devserver
