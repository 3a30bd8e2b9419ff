/*
 * Checks when a redirected address still stands for the request that was made, and that the login
 * and refusal checks on an answer agree with that verdict. Each table row passes through one
 * parameterized body, which compares the two addresses directly and then puts them into a 200
 * answer. A plain test at the end covers answers judged by status, with one redirect beside them.
 */
#include <gtest/gtest.h>

#include <string>

#include "Fakes.h"
#include "Resend.h"
#include "RunOutcome.h"

namespace varnock {
namespace {

using fakes::Wide;

struct TKeepsCase {
    const char* name;
    // Both addresses must be ASCII, since Wide turns each char into one char16_t without decoding.
    const char* requested;
    const char* final;
    bool keeps;
};

class KeepsRequestTest : public ::testing::TestWithParam<TKeepsCase> {};

TEST_P(KeepsRequestTest, SameRequest) {
    const auto& c = GetParam();
    EXPECT_EQ(KeepsRequest(Wide(c.requested), Wide(c.final)), c.keeps);
    // The answer of such a redirect is the request's own; any other asks for a login.
    const TAnswer answer{
        .status = 200, .redirectedTo = Wide(c.final), .requested = Wide(c.requested)};
    // With status 200 on every row, only the pair of addresses can tip this result.
    EXPECT_EQ(AsksForLogin(answer), !c.keeps);
    EXPECT_EQ(RefusalOf(answer).has_value(), !c.keeps);
}

// The double slash after the port and the two query keys give the rows something to vary:
// slashesTidied drops one slash and still matches, while queryReordered swaps the keys and does
// not.
constexpr auto kAsked = "http://h:8080//term/object/relateObject.spg?termKey=1&objectKey=2";

// The toHttps row brings its own request without a port, so both sides use their scheme's default,
// 80 and then 443. Row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Redirects, KeepsRequestTest,
    ::testing::Values(
        TKeepsCase{"slashesTidied", kAsked,
                   "http://h:8080/term/object/relateObject.spg?termKey=1&objectKey=2", true},
        TKeepsCase{"toHttps", "http://h//term/object/relateObject.spg?termKey=1&objectKey=2",
                   "https://h/term/object/relateObject.spg?termKey=1&objectKey=2", true},
        TKeepsCase{"hostCase", kAsked,
                   "http://H:8080//term/object/relateObject.spg?termKey=1&objectKey=2", true},
        TKeepsCase{"fragmentDropped", kAsked,
                   "http://h:8080/term/object/relateObject.spg?termKey=1&objectKey=2#top", true},
        TKeepsCase{"toLogin", kAsked, "http://h:8080/login", false},
        TKeepsCase{"toLoginWithReturn", kAsked,
                   "http://h:8080/login?next=/term/object/relateObject.spg", false},
        TKeepsCase{"queryLost", kAsked, "http://h:8080/term/object/relateObject.spg", false},
        TKeepsCase{"queryChanged", kAsked,
                   "http://h:8080/term/object/relateObject.spg?termKey=1&objectKey=3", false},
        TKeepsCase{"queryReordered", kAsked,
                   "http://h:8080/term/object/relateObject.spg?objectKey=2&termKey=1", false},
        TKeepsCase{"otherHost", kAsked,
                   "http://g:8080/term/object/relateObject.spg?termKey=1&objectKey=2", false},
        TKeepsCase{"otherPort", kAsked,
                   "http://h:8081/term/object/relateObject.spg?termKey=1&objectKey=2", false},
        TKeepsCase{"pathCase", kAsked,
                   "http://h:8080/Term/object/relateObject.spg?termKey=1&objectKey=2", false},
        TKeepsCase{"otherPath", kAsked,
                   "http://h:8080/term/object/unrelateObject.spg?termKey=1&objectKey=2", false},
        TKeepsCase{"notTheWeb", kAsked,
                   "ftp://h:8080/term/object/relateObject.spg?termKey=1&objectKey=2", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeepsRequestTest, AsksForLoginOnlyOnA401OrARedirectAway) {
    EXPECT_TRUE(AsksForLogin({.status = 401, .statusText = u"Unauthorized"}));
    EXPECT_FALSE(AsksForLogin({.status = 403, .statusText = u"Forbidden"}));
    EXPECT_FALSE(AsksForLogin({.status = 200, .statusText = u"OK"}));
    EXPECT_FALSE(AsksForLogin({.status = 0, .statusText = u"error"}));
    // A 200 still asks for a login here, because the path went from //term to /login.
    EXPECT_TRUE(AsksForLogin(
        {.status = 200, .redirectedTo = u"http://h/login", .requested = u"http://h//term"}));
}

}  // namespace
}  // namespace varnock
