/*
 * Checks the reason given for refusing an answer, or that there is none, from its status, status
 * text and redirect target. Each row of the table is one answer, turned into wide strings, passed
 * to RefusalOf and compared as narrow text.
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

// The unnamed namespace keeps this type apart from the one of the same name in
// RefusalsInARowTest.cpp.
struct TRefusalCase {
    const char* name;
    int status;
    const char* statusText;
    const char* redirectedTo;
    const char* reason;  // nullptr: accepted
};

void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalOfTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusalOfTest, Reason) {
    const auto& c = GetParam();
    const auto reason = RefusalOf({.status = c.status,
                                   .statusText = Wide(c.statusText),
                                   .redirectedTo = Wide(c.redirectedTo)});
    // The message is evaluated only when the check fails, so the optional is dereferenced only
    // when it holds a reason.
    if (!c.reason)
        EXPECT_FALSE(reason) << Narrow(*reason);
    else
        EXPECT_EQ(Narrow(reason.value_or(u"(accepted)")), c.reason);
}

// A redirect outranks the status, even a 200 or a 404. Status 0 reads "network error" whatever its
// text, and a status without text stands alone, as "500".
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
                                   "redirected to http://h/x"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace varnock
