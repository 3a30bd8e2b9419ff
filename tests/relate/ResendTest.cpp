#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "Resend.h"

namespace varnock {
namespace {

std::u16string Wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

TEST(IsTransientTest, BusyTimeoutsAndNetworkErrorsOnly) {
    struct TCase {
        int status;
        bool retryAfter;
        bool transient;
    };
    const TCase cases[] = {
        {0, false, true},    {408, false, true},  {425, false, true},  {429, false, true},
        {502, false, true},  {503, false, true},  {504, false, true},  {503, true, true},
        {500, true, true},   {500, false, false}, {200, false, false}, {204, true, false},
        {301, false, false}, {400, false, false}, {401, false, false}, {401, true, false},
        {403, false, false}, {404, false, false}, {409, false, false}, {501, false, false},
        {505, true, false},  {-1, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTransient(c.status, c.retryAfter), c.transient)
            << c.status << (c.retryAfter ? " with Retry-After" : "");
}

struct TVerdictCase {
    const char* name;
    TAnswer answer;
    std::optional<long long> retryAfter;
    unsigned triesLeft;
    TVerdict verdict;
    // Slows the run when many come; waits its turn without a try; refuses the line itself.
    bool throttled = false;
    bool free = false;
    bool refusesTheLine = false;
};

void PrintTo(const TVerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class VerdictOfTest : public ::testing::TestWithParam<TVerdictCase> {};

TEST_P(VerdictOfTest, Verdict) {
    const auto& c = GetParam();
    const auto retryAfter =
        c.retryAfter ? std::optional(std::chrono::seconds(*c.retryAfter)) : std::nullopt;
    EXPECT_EQ(VerdictOf(c.answer, retryAfter, c.triesLeft), c.verdict);
    const bool hasRetryAfter = !c.answer.retryAfter.empty();
    EXPECT_EQ(IsThrottled(c.answer.status, hasRetryAfter), c.throttled);
    EXPECT_EQ(CostsNoTry(c.answer.status), c.free);
    EXPECT_EQ(RefusesTheLine(c.answer.status, hasRetryAfter), c.refusesTheLine);
}

TAnswer Status(int status, const char16_t* retryAfter = u"") {
    return {.status = status, .retryAfter = retryAfter};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VerdictOfTest,
    ::testing::Values(
        TVerdictCase{"ok", Status(200), {}, 4, TVerdict::Accepted},
        TVerdictCase{"noContent", Status(204, u"5"), 5, 4, TVerdict::Accepted},
        TVerdictCase{"notFound", Status(404), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"forbidden", Status(403), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"badRequest", Status(400), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"notAllowed", Status(405), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"gone", Status(410), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"conflict", Status(409), {}, 4, TVerdict::Refused},
        TVerdictCase{"serverError", Status(500), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"serverErrorSaysWhen", Status(500, u"1"), 1, 4, TVerdict::Resend, true},
        TVerdictCase{"busy", Status(503), {}, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{
            "busyNoTriesLeft", Status(503), {}, 0, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"busyFor5s", Status(503, u"5"), 5, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"busyTooLong", Status(503, u"120"), 120, 4, TVerdict::Refused, true, true},
        TVerdictCase{"tooMany", Status(429), {}, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"tooManyFor1s", Status(429, u"1"), 1, 0, TVerdict::ResendWithoutATry, true,
                     true},
        TVerdictCase{"badGateway", Status(502), {}, 1, TVerdict::Resend},
        TVerdictCase{"badGatewayLastTry", Status(502), {}, 0, TVerdict::Refused},
        TVerdictCase{"gatewayTimeoutSaysWhen", Status(504, u"2"), 2, 3, TVerdict::Resend, true},
        TVerdictCase{"requestTimeout", Status(408), {}, 2, TVerdict::Resend},
        TVerdictCase{"networkError", Status(0), {}, 2, TVerdict::Resend},
        TVerdictCase{"networkErrorLastTry", Status(0), {}, 0, TVerdict::Refused},
        TVerdictCase{"unauthorized", Status(401), {}, 4, TVerdict::LoginLost},
        TVerdictCase{"redirectedAway",
                     {.status = 200,
                      .redirectedTo = u"http://host/login",
                      .requested = u"http://host/term/object/relateObject.spg"},
                     {},
                     4,
                     TVerdict::LoginLost},
        TVerdictCase{"notObserved", Status(-1), {}, 4, TVerdict::NotObserved},
        TVerdictCase{"browserRefusal",
                     {.status = 0, .browserRefusal = u"Server's certificate is not trusted."},
                     {},
                     4,
                     TVerdict::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

struct TRetryAfterCase {
    const char* name;
    const char* header;
    long long seconds;  // -1: no wait given
};

class RetryAfterTest : public ::testing::TestWithParam<TRetryAfterCase> {};

TEST_P(RetryAfterTest, Wait) {
    // Mon, 21 Dec 2026 12:00:00 GMT
    const auto now =
        std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) + std::chrono::hours(12);
    const auto wait = RetryAfterOf(Wide(GetParam().header), now);
    if (GetParam().seconds < 0)
        EXPECT_FALSE(wait) << wait->count();
    else
        EXPECT_EQ(wait.value_or(std::chrono::seconds(-1)).count(), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RetryAfterTest,
    ::testing::Values(TRetryAfterCase{"absent", "", -1}, TRetryAfterCase{"blank", "  ", -1},
                      TRetryAfterCase{"seconds", "1", 1}, TRetryAfterCase{"zero", "0", 0},
                      TRetryAfterCase{"spaced", " 12 ", 12}, TRetryAfterCase{"minute", "60", 60},
                      TRetryAfterCase{"overAMinute", "120", 120},
                      TRetryAfterCase{"huge", "99999999999999999999999", 999'999'999},
                      TRetryAfterCase{"negative", "-5", -1}, TRetryAfterCase{"fraction", "1.5", -1},
                      TRetryAfterCase{"words", "soon", -1},
                      TRetryAfterCase{"dateAhead", "Mon, 21 Dec 2026 12:00:30 GMT", 30},
                      TRetryAfterCase{"dateNextDay", "Tue, 22 Dec 2026 12:00:00 GMT", 86400},
                      TRetryAfterCase{"dateNow", "Mon, 21 Dec 2026 12:00:00 GMT", 0},
                      TRetryAfterCase{"datePast", "Sun, 06 Nov 1994 08:49:37 GMT", 0},
                      TRetryAfterCase{"dateNotGmt", "Mon, 21 Dec 2026 12:00:30 CET", -1},
                      TRetryAfterCase{"dateBadMonth", "Mon, 21 Dex 2026 12:00:30 GMT", -1},
                      TRetryAfterCase{"dateBadDay", "Mon, 31 Nov 2026 12:00:30 GMT", -1},
                      TRetryAfterCase{"dateBadHour", "Mon, 21 Dec 2026 25:00:30 GMT", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackoffTest, DoublesWithUpToAQuarterMore) {
    struct TCase {
        unsigned tries;
        double random;
        long long ms;
    };
    const TCase cases[] = {
        {1, 0.0, 1000}, {2, 0.0, 2000},   {3, 0.0, 4000}, {4, 0.0, 8000},
        {1, 0.5, 1125}, {4, 0.999, 9998}, {2, 1.0, 2500}, {3, 0.25, 4250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackoffOf(c.tries, c.random).count(), c.ms) << c.tries << " " << c.random;
}

struct TKeepsCase {
    const char* name;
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
    EXPECT_EQ(AsksForLogin(answer), !c.keeps);
    EXPECT_EQ(RefusalOf(answer).has_value(), !c.keeps);
}

constexpr auto kAsked = "http://h:8080//term/object/relateObject.spg?termKey=1&objectKey=2";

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

TEST(AsksForLoginTest, A401OrARedirectAwayOnly) {
    EXPECT_TRUE(AsksForLogin({.status = 401, .statusText = u"Unauthorized"}));
    EXPECT_FALSE(AsksForLogin({.status = 403, .statusText = u"Forbidden"}));
    EXPECT_FALSE(AsksForLogin({.status = 200, .statusText = u"OK"}));
    EXPECT_FALSE(AsksForLogin({.status = 0, .statusText = u"error"}));
    EXPECT_TRUE(AsksForLogin(
        {.status = 200, .redirectedTo = u"http://h/login", .requested = u"http://h//term"}));
}

TEST(ReasonAfterTriesTest, NamesTriesAndLongWaits) {
    EXPECT_EQ(Narrow(ReasonAfterTries(u"404 Not Found", 1)), "404 Not Found");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"503 Service Unavailable", 5)),
              "503 Service Unavailable (5 tries)");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"429", 1, std::chrono::seconds(120))),
              "429 (retry after 120 s)");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"503", 2, std::chrono::seconds(61))),
              "503 (2 tries, retry after 61 s)");
}

}  // namespace
}  // namespace varnock
