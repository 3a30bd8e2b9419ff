// How a login that has ended answers its relate and unrelate requests: each way that real
// servers have, and none of them does anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OstraneServer.h"
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Another address, never connected to: the answer only names it.
constexpr char kSignOn[] = "http://127.0.0.1:9/sso/login?service=ostrane";

// One way for a login to end and what a relate or unrelate request past that end must get back. An
// empty contentType checks nothing, since every string starts with "", whereas an empty location
// demands that no Location value comes back.
struct TEndedLoginCase {
    const char* name;
    TSessionEnd how;
    int status;
    const char* contentType;  // how it starts; "" for none
    const char* location;
    std::vector<const char*> bodyHas;
    bool loginPage = false;  // the body is GET /login's
};

class EndedLoginTest : public ::testing::TestWithParam<TEndedLoginCase> {};

// Spends the login's single allowed request on a relate that works, then sends one relate and one
// unrelate with the same cookie and compares both answers with the case.
TEST_P(EndedLoginTest, AnswersAsToldAndDoesNothing) {
    const TEndedLoginCase& c = GetParam();
    TRunningServer server({.sessionRequests = 1, .sessionEnds = c.how, .signOnUrl = kSignOn});
    httplib::Client client = server.Client();
    const std::string cookie = LogIn(client, kUser, kPassword);
    // This request uses up sessionRequests = 1 and leaves the relation 1-1 behind, which the final
    // check needs.
    ASSERT_EQ(
        client.Get("//term/object/relateObject.spg?termKey=1&objectKey=1", WithCookie(cookie))
            ->status,
        200);
    // Fetched without the cookie, as the reference that the loginPage case compares its answers
    // with.
    const httplib::Result loginPage = client.Get("/login");
    ASSERT_TRUE(loginPage);
    // Either target would change the stored relations if it were carried out: the first would add
    // 2-1, the second would remove 1-1.
    for (const char* target : {"//term/object/relateObject.spg?termKey=2&objectKey=1",
                               "//term/object/unrelateObject.spg?termKey=1&objectKey=1"}) {
        SCOPED_TRACE(target);
        const httplib::Result res = client.Get(target, WithCookie(cookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_THAT(res->get_header_value("Content-Type"), StartsWith(c.contentType));
        EXPECT_EQ(res->get_header_value("Location"), c.location);
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
        // An empty bodyHas, as in both redirect cases, leaves the body unchecked.
        for (const char* part : c.bodyHas) EXPECT_THAT(res->body, HasSubstr(part));
        if (c.loginPage) {
            EXPECT_EQ(res->body, loginPage->body);
        }
    }
    // Exactly 1-1 must remain: a relate that went through would show as an extra 2-1, an unrelate
    // as an empty list.
    EXPECT_EQ(server.Ostrane().Relations(), (std::vector<TRelation>{{"1", "1"}}));
    // The login is gone for the other pages too, whatever its requests were told.
    const httplib::Result home = client.Get("/", WithCookie(cookie));
    // Stops the test here when no response came, because the next line dereferences it.
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 303);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EndedLoginTest,
    ::testing::Values(
        TEndedLoginCase{"redirect", TSessionEnd::Redirect, 302, "", "/login", {}},
        TEndedLoginCase{"loginPage",
                        TSessionEnd::LoginPage,
                        200,
                        "text/html",
                        "",
                        {"<form method=\"post\" action=\"/login\">", "type=\"password\""},
                        true},
        TEndedLoginCase{"jsonError",
                        TSessionEnd::JsonError,
                        200,
                        "application/json",
                        "",
                        {"{\"success\":false,\"error\":\"session expired\"}"}},
        TEndedLoginCase{"forbidden",
                        TSessionEnd::Forbidden,
                        403,
                        "text/html",
                        "",
                        {"<title>Forbidden</title>", "security token", "expired"}},
        TEndedLoginCase{"signOnElsewhere", TSessionEnd::SignOn, 302, "", kSignOn, {}}),
    [](const ::testing::TestParamInfo<TEndedLoginCase>& info) { return info.param.name; });

}  // namespace
}  // namespace varnock::devserver
