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
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- login, cookie, logout ----

TEST_F(OstraneServerTest, LoginPageHasTheFormAndLoadsJquery) {
    const httplib::Result res = client_.Get("/login");
    // A Result is false when no response arrived, and the -> below would then have nothing to
    // read. ASSERT_TRUE leaves the test at that point, where EXPECT_TRUE would go on to the
    // dereference.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
    // The markup is matched as literal text, so attribute order, quotes and spacing in the page
    // count too. Writing action before method would fail here although a browser would build the
    // same form.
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
    // 303 tells the browser to fetch Location with GET, so reloading the home page does not send
    // the password again.
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    // get_header_value returns the first header of that name. Counting first makes sure that the
    // cookie examined below is the only one sent.
    ASSERT_EQ(res->get_header_value_count("Set-Cookie"), 1u);
    const std::string setCookie = res->get_header_value("Set-Cookie");
    // The match keeps iterators into setCookie, so that string has to be a named local that
    // outlives it.
    std::smatch match;
    // regex_match must cover the whole header. Group 1 is the token in lower-case hex, and group 2
    // is the complete run of attributes. For "OSTRANE_SESSION=ab12; HttpOnly; Path=/" they are
    // "ab12" and "; HttpOnly; Path=/", while the innermost group holds just the last repetition,
    // "; Path=/".
    ASSERT_TRUE(std::regex_match(setCookie, match,
                                 std::regex(R"(OSTRANE_SESSION=([0-9a-f]+)((; [^;]+)*))")))
        << setCookie;
    // 32 hex digits are 128 bits. This is a lower bound, so a longer token passes as well.
    EXPECT_GE(match[1].length(), 32);
    const std::string attributes = match[2];
    EXPECT_THAT(attributes, HasSubstr("; HttpOnly"));
    EXPECT_THAT(attributes, HasSubstr("; SameSite=Lax"));
    EXPECT_THAT(attributes, HasSubstr("; Path=/"));
    // Max-Age=0 is what logout sends to remove the cookie, and a fresh login sets no Max-Age at
    // all.
    EXPECT_THAT(attributes, Not(HasSubstr("Max-Age")));
    EXPECT_EQ(server_.Ostrane().SessionCount(), 1u);

    // A Cookie request header takes just name=value. The attributes after it are addressed to the
    // browser and are not sent back.
    const std::string cookie = test::CookiePair(setCookie);
    const httplib::Result home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_THAT(home->body, HasSubstr("<table id=\"relations\""));
    EXPECT_THAT(home->body, HasSubstr("<script src=\"/jquery.min.js\"></script>"));
}

// Both logins use the same user, and the second does not replace the first: two sessions stay open
// side by side.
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
    // Password rows probe the comparison from both sides. kPassword plus "x" would be let in if
    // just the first strlen(kPassword) characters were compared. The last rows leave fields out,
    // and a missing field must end in the same 401 as a wrong one, not in a 400.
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
    // Checked once after the loop, so a session opened by any of the cases would still show up
    // here.
    EXPECT_EQ(server_.Ostrane().SessionCount(), 0u);
}

// The user name starts with a quote and a bracket, which would end a value attribute and its tag
// if it were copied into the form unchanged.
TEST_F(OstraneServerTest, FailedLoginEscapesTheUserNameItShowsAgain) {
    const httplib::Result res = client_.Post(
        "/login", httplib::Params{{"username", "\"><script>x</script>"}, {"password", "x"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // The page has a script tag of its own for jQuery, so the check looks for "<script>x" and not
    // just for "<script".
    EXPECT_THAT(res->body, Not(HasSubstr("<script>x")));
    EXPECT_THAT(res->body, HasSubstr("&quot;&gt;&lt;script&gt;x&lt;/script&gt;"));
}

TEST_F(OstraneServerTest, HomeWithoutSessionRedirectsToLogin) {
    // Four ways to have no session: no cookie at all, a well-formed token that no login in this
    // test issued, an empty value, and a cookie with another name.
    for (const httplib::Headers& headers :
         {httplib::Headers{}, WithCookie("OSTRANE_SESSION=00112233445566778899aabbccddeeff"),
          WithCookie("OSTRANE_SESSION="), WithCookie("other=1")}) {
        const httplib::Result res = client_.Get("/", headers);
        ASSERT_TRUE(res);
        // Integer division accepts any redirect status: 302 / 100 and 303 / 100 are both 3.
        EXPECT_EQ(res->status / 100, 3);
        EXPECT_EQ(res->get_header_value("Location"), "/login");
    }
}

TEST_F(OstraneServerTest, SessionCookieIsFoundAmongOtherCookies) {
    const std::string cookie = LogInOk();
    // With a pair on either side, the server has to skip "a=1" to find its cookie and must end the
    // token at the semicolon before "b=2".
    const httplib::Result res = client_.Get("/", WithCookie("a=1; " + cookie + "; b=2"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(OstraneServerTest, LogoutEndsTheSessionAndClearsTheCookie) {
    // Each pass logs in anew, because the first logout has already ended its session. The count of
    // 0 at the end of a pass therefore holds for the second one too.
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
        // The semicolon directly after the equals sign shows that the value is empty.
        EXPECT_THAT(setCookie, HasSubstr("OSTRANE_SESSION=;"));
        EXPECT_THAT(setCookie, HasSubstr("Max-Age=0"));
        // Browsers tell cookies apart by name, domain and path. Without the same Path as at login,
        // the clearing cookie could leave the old one in place.
        EXPECT_THAT(setCookie, HasSubstr("Path=/"));
        EXPECT_EQ(server_.Ostrane().SessionCount(), 0u);

        // The old cookie is worth nothing now.
        const httplib::Result home = client_.Get("/", WithCookie(cookie));
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status / 100, 3);
        const httplib::Result relate =
            client_.Get("/term/object/relateObject.spg?termKey=1&objectKey=2", WithCookie(cookie));
        ASSERT_TRUE(relate);
        // The home page answers an ended session with a redirect to the form, but a relate request
        // gets a bare 401. The keys in the request are valid, so the session is the only reason to
        // refuse it.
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
    // The relate target without keys is listed because the session is checked before the
    // parameters: it must give 401 here, while the same request with a session gives 400.
    const std::vector<std::string> targets = {
        "/term/object/relateObject.spg?termKey=847&objectKey=2582",
        "//term/object/relateObject.spg?termKey=847&objectKey=2582",
        "/term/object/unrelateObject.spg?termKey=1&objectKey=2",
        "//term/object/unrelateObject.spg?termKey=1&objectKey=2",
        "/term/object/relateObject.spg",
        "/api/relations",
    };
    // The last header carries the first 10 characters of the live token. find returns the position
    // of the equals sign, and the token starts one after it. Such a prefix must not count as the
    // session.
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
    // One comparison covers both directions: an accepted relate would have added 847/2582, and an
    // accepted unrelate would have removed 1/2.
    EXPECT_EQ(server_.Ostrane().Relations(), (std::vector<TRelation>{{"1", "2"}}));
}

TEST_F(OstraneServerTest, MissingKeyIs400AndChangesNothing) {
    const std::string cookie = LogInOk();
    for (const char* path : {"/term/object/relateObject.spg", "//term/object/relateObject.spg",
                             "/term/object/unrelateObject.spg"}) {
        // Parameter names are case-sensitive, so termkey does not count as termKey.
        // "?termKey1&objectKey2" has no equals signs and so names two other parameters. A key that
        // is present but empty is a different case, answered with 404 as an unknown key.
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
    // Both passes use the same keys, so the second can expect "changed":true only because the
    // first has removed its relation again.
    for (const std::string prefix : {"/", "//"}) {
        SCOPED_TRACE(prefix);
        httplib::Result res = client_.Get(
            prefix + "term/object/relateObject.spg?termKey=847&objectKey=2582", WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));
        // The whole body is compared, including field order and the final newline. The keys come
        // back as JSON strings, not as numbers.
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
        // The cookie and keys are good in these requests, so the path alone leads to 404. In
        // relateObjectXspg an X stands where the dot belongs, which a path pattern with an
        // unescaped dot would accept.
        SCOPED_TRACE(target);
        const httplib::Result res = client_.Get(target, WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
    EXPECT_TRUE(server_.Ostrane().Relations().empty());
}

TEST_F(OstraneServerTest, RelateAndUnrelateAreIdempotent) {
    const std::string cookie = LogInOk();
    // ASSERT_TRUE expands to a plain return and cannot be used in a lambda that returns a value.
    // EXPECT_TRUE records the failure instead, and the conditionals keep a missing response from
    // being dereferenced.
    const auto send = [&](const char* action) {
        const httplib::Result res =
            client_.Get(std::string("//term/object/") + action + "Object.spg?termKey=7&objectKey=8",
                        WithCookie(cookie));
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200);
        return res ? res->body : std::string();
    };
    // "changed" reports whether this call altered the set. Three relates give true, false, false
    // and leave one relation, not three.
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
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // cookie and the fixture are captured by reference, and both outlive the threads, which
        // are joined below.
        threads.emplace_back([&, t] {
            // A client per thread gives each its own connection, so the requests can overlap
            // instead of queueing on one socket.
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
    // Joining first makes sure that all requests are answered before the relations are counted.
    // Destroying a thread that is still joinable would also end the program.
    for (std::thread& thread : threads) thread.join();
    // Thread t uses t as the term key and i as the object key, so no pair repeats and 6 * 40 = 240
    // relations must exist. An update lost between threads would lower the count.
    EXPECT_EQ(server_.Ostrane().Relations().size(), std::size_t(kThreads * kPerThread));
}

struct TKeyCase {
    const char* name;
    const char* key;  // as sent, percent-encoded
    // Decides the expected status: 200 when true, 404 when false.
    bool known;
};

TEST_F(OstraneServerTest, OnlyKeysOfOneToNineAsciiDigitsAreKnown) {
    // Nine and ten digits mark the upper limit. The plus sign is sent as %2B because a bare + in a
    // query is decoded as a space. "1%00" would look like "1" to code that stops at a NUL, and the
    // non-ASCII digits would pass a Unicode-aware digit test.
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
    // The keys go into the URL exactly as given, since the table already holds them
    // percent-encoded.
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
        // Each key is tried in both positions with a known key in the other, 5 or 6, so that a
        // refusal can only come from the key under test.
        for (const bool asTerm : {true, false}) {
            SCOPED_TRACE(asTerm ? "termKey" : "objectKey");
            const std::string term = asTerm ? c.key : "5";
            const std::string object = asTerm ? "6" : c.key;
            // The order matters: for the known key 0 as term, relate adds 0/6 and unrelate takes
            // it away again. The other way round, 0/6 would stay behind and the comparison with
            // before would fail.
            for (const char* action : {"relate", "unrelate"}) {
                SCOPED_TRACE(action);
                const auto [status, body] = send(action, term, object);
                if (c.known) {
                    EXPECT_EQ(status, 200);
                } else {
                    EXPECT_EQ(status, 404);
                    // The error must name the parameter that was refused, so a server that blamed
                    // the wrong one would fail even with the right status.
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

// The same kind of keys give 404 with a session, so 401 here shows that the session is checked
// before the keys.
TEST_F(OstraneServerTest, WithoutSessionUnknownKeysAre401) {
    const httplib::Result res = client_.Get("//term/object/relateObject.spg?termKey=x&objectKey=");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

TEST_F(OstraneServerTest, OneConnectionServesManyRequests) {
    const std::string cookie = LogInOk();
    // One raw connection is used for the whole loop. An httplib client would quietly reconnect if
    // the server had closed its socket, and the test would not notice.
    test::TRawConnection connection(server_.Port());
    ASSERT_TRUE(connection.Connected());
    constexpr int kRequests = 50;
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        // HTTP/1.1 connections stay open by default, so the request asks for nothing special. The
        // empty line ends the headers. The term key changes with i, which makes every request add
        // a relation of its own.
        const std::optional<test::TRawResponse> res = connection.Exchange(
            "GET //term/object/relateObject.spg?termKey=" + std::to_string(i) +
            "&objectKey=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
        ASSERT_TRUE(res) << "the connection ended after " << i << " requests";
        EXPECT_EQ(res->status, 200);
        EXPECT_THAT(res->headers, Not(HasSubstr("connection: close")));
    }
    // Checked after the last response, since a close at that point would not have disturbed any
    // exchange in the loop.
    EXPECT_FALSE(connection.ClosedByServer());
    EXPECT_EQ(server_.Ostrane().Relations().size(), std::size_t(kRequests));
}

// ---- what a user sees ----

TEST_F(OstraneServerTest, RelationsJsonOfNothing) {
    EXPECT_EQ(RelationsJson(LogInOk()), "{\"relations\":[]}\n");
}

TEST_F(OstraneServerTest, JqueryIsServedAsJavaScript) {
    // Sent without a cookie, because the login page loads this script before there is a session.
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
    // HasSubstr is case-sensitive, so lower-casing the page lets the two checks below catch
    // "<SCRIPT" or "jQuery" as well. The cast is needed because tolower is undefined for negative
    // char values.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_THAT(lower, Not(HasSubstr("<script")));
    EXPECT_THAT(lower, Not(HasSubstr("jquery")));
}

TEST_F(OstraneServerTest, UnknownPathIs404) {
    // No session is sent, so an unknown path gives 404 and not a redirect to the login page.
    const httplib::Result res = client_.Get("/nothing-here");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

// Goes through the popup login in the order a browser would: opener page, form, failed attempt,
// successful attempt, reloaded opener. No script is run here. The scripts are compared as text, so
// rewording them in the pages means changing these strings too.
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
    // The form posts to plain /login without a query, so the hidden field is what carries the
    // popup flag from the URL into the POST.
    EXPECT_THAT(form->body, HasSubstr("<input type=\"hidden\" name=\"popup\" value=\"1\">"));
    const httplib::Result plainForm = client_.Get("/login");
    ASSERT_TRUE(plainForm);
    EXPECT_THAT(plainForm->body, Not(HasSubstr("name=\"popup\"")));

    const httplib::Result wrong = client_.Post(
        "/login", httplib::Params{{"username", kUser}, {"password", "wrong"}, {"popup", "1"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    // The form shown after a failure has to keep the flag. Otherwise the next, correct attempt
    // would be answered as an ordinary login with a redirect, and the opener would not be told.
    EXPECT_THAT(wrong->body, HasSubstr("name=\"popup\" value=\"1\""));

    const httplib::Result signedIn = client_.Post(
        "/login", httplib::Params{{"username", kUser}, {"password", kPassword}, {"popup", "1"}});
    ASSERT_TRUE(signedIn);
    // A popup login answers with a page instead of the usual 303, because a redirect would leave
    // no page whose script could message the opener and close the window.
    EXPECT_EQ(signedIn->status, 200);
    EXPECT_FALSE(signedIn->has_header("Location"));
    EXPECT_THAT(signedIn->body,
                HasSubstr("window.opener.postMessage('ostrane-signed-in', location.origin)"));
    EXPECT_THAT(signedIn->body, HasSubstr("window.close()"));
    const std::string cookie = test::CookiePair(signedIn->get_header_value("Set-Cookie"));
    // get_header_value gives an empty string when the header is absent, so the cookie is checked
    // before the requests below rely on it.
    ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));

    const httplib::Result after = client_.Get("/popup-login", WithCookie(cookie));
    ASSERT_TRUE(after);
    EXPECT_THAT(after->body, HasSubstr("Signed in as <b>admin</b>"));
    // "sign-in" is the id of the button, so its absence shows that the signed-in page no longer
    // offers it.
    EXPECT_THAT(after->body, Not(HasSubstr("sign-in")));
    EXPECT_EQ(RelationsJson(cookie), "{\"relations\":[]}\n");
}

}  // namespace
}  // namespace varnock::devserver
