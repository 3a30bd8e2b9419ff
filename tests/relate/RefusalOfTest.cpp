/*
 * Checks how one answer from the server becomes either no reason, meaning accepted, or the text
 * that explains a refusal. Each row of the table at the end supplies an answer and the expected
 * text, and a single parameterized test builds the answer, passes it to RefusalOf and compares.
 * Together the rows fix a precedence: a redirect outranks the status, and the body is consulted
 * only when the status is a 2xx.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Fakes.h"
#include "RunOutcome.h"

namespace varnock {
namespace {

using fakes::Narrow;
using fakes::Wide;

// Another test file has a struct of the same name with other fields; the unnamed namespace keeps
// the two apart.
struct TRefusalCase {
    const char* name;
    int status;
    // Not used for status 0: "error" and "timeout" both come out as "network error".
    const char* statusText;
    // Empty when the request was not redirected.
    const char* redirectedTo;
    const char* reason;  // nullptr: accepted
    // Last and defaulted, so that rows where the body plays no part can leave it out.
    TAnswerBody body = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TRefusalCase. Without it a failure would show the row as raw bytes.
void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalOfTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusalOfTest, Reason) {
    const auto& c = GetParam();
    // Designated initializers must keep the order in which the members are declared.
    const auto reason = RefusalOf({.status = c.status,
                                   .statusText = Wide(c.statusText),
                                   .redirectedTo = Wide(c.redirectedTo),
                                   .body = c.body});
    // The null check comes first because a null char pointer must not be compared with a string.
    // *reason is evaluated only when the expectation fails, which is when there is a reason to
    // print. In the other branch value_or turns an unexpected acceptance into a readable mismatch.
    if (!c.reason)
        EXPECT_FALSE(reason) << Narrow(*reason);
    else
        EXPECT_EQ(Narrow(reason.value_or(u"(accepted)")), c.reason);
}

// The status and its text are joined by a space, and a complaint about the body follows a colon:
// 200, "OK" and "session expired" give "200 OK: session expired". With no status text the number
// stands alone, as in "500".
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalOfTest,
    ::testing::Values(TRefusalCase{"ok", 200, "OK", "", nullptr},
                      TRefusalCase{"noContent", 204, "", "", nullptr},
                      TRefusalCase{"any2xx", 299, "x", "", nullptr},
                      TRefusalCase{"notFound", 404, "Not Found", "", "404 Not Found"},
                      TRefusalCase{"unauthorized", 401, "Unauthorized", "", "401 Unauthorized"},
                      TRefusalCase{"statusWithoutText", 500, "", "", "500"},
                      TRefusalCase{"notModified", 304, "Not Modified", "", "304 Not Modified"},
                      TRefusalCase{"networkError", 0, "error", "", "network error"},
                      TRefusalCase{"timeout", 0, "timeout", "", "network error"},
                      TRefusalCase{"redirectedToLogin", 200, "OK", "http://h/login",
                                   "redirected to http://h/login"},
                      TRefusalCase{"redirectedThen404", 404, "Not Found", "http://h/x",
                                   "redirected to http://h/x"},
                      // A 2xx whose body says no, or that is the login page, is no "done".
                      TRefusalCase{"loginPage",
                                   200,
                                   "OK",
                                   "",
                                   "200 OK: the login page",
                                   {.contentType = u"text/html", .loginForm = true}},
                      TRefusalCase{"jsonSaysNo",
                                   200,
                                   "OK",
                                   "",
                                   "200 OK: session expired",
                                   {.json = true, .saysNo = true, .says = u"session expired"}},
                      TRefusalCase{"jsonSaysNoInNoWords",
                                   200,
                                   "OK",
                                   "",
                                   "200 OK: the answer says it failed",
                                   {.json = true, .saysNo = true}},
                      TRefusalCase{"jsonSaysYes",
                                   200,
                                   "OK",
                                   "",
                                   nullptr,
                                   {.contentType = u"application/json", .json = true}},
                      // A refusal's own page may hold a login form: its status says enough.
                      TRefusalCase{"forbiddenLoginPage",
                                   403,
                                   "Forbidden",
                                   "",
                                   "403 Forbidden",
                                   {.contentType = u"text/html", .loginForm = true}}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) {
        // Becomes the end of the test's name, as in Answers/RefusalOfTest.Reason/jsonSaysNo, so
        // each row's name must be unique and hold only letters, digits or underscores.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace varnock
