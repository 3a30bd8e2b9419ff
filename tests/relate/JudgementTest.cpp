/*
 * Checks how one answer to a request is turned into what happens to its line next. Each row gives
 * an answer and the tries left; JudgementOf gets them with a fixed date, and the verdict, the
 * pace, the streak, both waits and the reason are all compared, so a row also fails on a wait it
 * does not name. A second test asks IsTransient, which sees just the status and whether a
 * Retry-After came.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Judgement.h"

namespace varnock {
namespace {

using std::chrono::seconds;

struct TJudgementCase {
    // Also becomes part of the test's name through the lambda that ends the table, so it must be
    // unique there and hold only letters, digits and underscores.
    const char* name;
    TAnswer answer;
    // Matters for answers that cost a try: a 502 with 1 left is resent and with 0 refused, while a
    // 503 or 429 with 0 left is still resent.
    unsigned triesLeft;
    TVerdict verdict;
    // What it tells the pacer: Served unless the server asked to slow down or did not answer.
    std::optional<TPace> pace = TPace::Served;
    // An accepted answer breaks the streak and a 404 or 500 counts towards it; a 409, or a 502 on
    // its last try, is refused and yet breaks it. Answers to be resent leave it alone.
    TStreak streak = TStreak::Keeps;
    // The wait to honour, and one too long to.
    std::optional<long long> wait = std::nullopt;
    // In seconds, like the wait, and no row sets both: a Retry-After of 60 is still honoured,
    // while one of 120 gets the line refused and comes back here with no wait.
    std::optional<long long> tooLong = std::nullopt;
};

void PrintTo(const TJudgementCase& c, std::ostream* os) {
    *os << c.name;
}

// Mon, 21 Dec 2026 12:00:00 GMT
const auto kDate =
    std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) + std::chrono::hours(12);

class JudgementTest : public ::testing::TestWithParam<TJudgementCase> {};

TEST_P(JudgementTest, OfAnAnswer) {
    const auto& c = GetParam();
    // The fixed date is taken as the present, so a Retry-After given as a date has a known result:
    // 12:00:30 against 12:00:00 is a wait of 30 s whenever the test runs.
    const TJudgement j = JudgementOf(c.answer, c.triesLeft, kDate);
    EXPECT_EQ(j.verdict, c.verdict);
    EXPECT_EQ(j.pace, c.pace);
    EXPECT_EQ(j.streak, c.streak);
    // A row without a wait expects nullopt, which is not equal to a wait of zero seconds.
    EXPECT_EQ(j.wait, c.wait ? std::optional(seconds(*c.wait)) : std::nullopt);
    EXPECT_EQ(j.tooLong, c.tooLong ? std::optional(seconds(*c.tooLong)) : std::nullopt);
    // The reason is the report's, and the same whatever the verdict.
    EXPECT_EQ(j.reason, c.answer.status < 0 ? u"" : RefusalOf(c.answer).value_or(u""));
}

// Serves the rows that need just a status and a Retry-After; a body, a redirect or a browser's
// refusal is written out in its row.
TAnswer Status(int status, const char16_t* retryAfter = u"") {
    return {.status = status, .retryAfter = retryAfter};
}

constexpr auto kServed = TPace::Served;
constexpr auto kThrottled = TPace::Throttled;
constexpr auto kTooFast = TPace::TooFast;
constexpr auto kCounts = TStreak::Counts;
constexpr auto kBreaks = TStreak::Breaks;
constexpr auto kKeeps = TStreak::Keeps;

// The tries left and the wait are judged apart: the 502 that asks for 2 s with no try left is
// refused, yet its judgement still holds the wait of 2 s and the throttled pace. A Retry-After
// also turns a 500, otherwise refused at once, into a resend.
INSTANTIATE_TEST_SUITE_P(
    Answers, JudgementTest,
    ::testing::Values(
        TJudgementCase{"ok", Status(200), 4, TVerdict::Accepted, kServed, kBreaks},
        // A Retry-After on an answer that is no refusal is no wait.
        TJudgementCase{"noContent", Status(204, u"5"), 4, TVerdict::Accepted, kServed, kBreaks},
        TJudgementCase{"saysNo",
                       {.status = 200, .body = {.json = true, .saysNo = true}},
                       4,
                       TVerdict::Refused,
                       kServed,
                       kCounts},
        // The line's own refusals: the server answered at the pace it was sent.
        TJudgementCase{"notFound", Status(404), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"forbidden", Status(403), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"badRequest", Status(400), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"notAllowed", Status(405), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"gone", Status(410), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"conflict", Status(409), 4, TVerdict::Refused, kServed, kBreaks},
        TJudgementCase{"serverError", Status(500), 4, TVerdict::Refused, kServed, kCounts},
        TJudgementCase{"serverErrorSaysWhen", Status(500, u"1"), 4, TVerdict::Resend, kThrottled,
                       kKeeps, 1},
        TJudgementCase{"busy", Status(503), 4, TVerdict::ResendWithoutATry, kThrottled},
        TJudgementCase{"busyNoTriesLeft", Status(503), 0, TVerdict::ResendWithoutATry, kThrottled},
        TJudgementCase{"busyFor5s", Status(503, u"5"), 4, TVerdict::ResendWithoutATry, kThrottled,
                       kKeeps, 5},
        TJudgementCase{"busyForTheLongestWait", Status(503, u"60"), 4, TVerdict::ResendWithoutATry,
                       kThrottled, kKeeps, 60},
        TJudgementCase{"busyUntilADate", Status(503, u"Mon, 21 Dec 2026 12:00:30 GMT"), 4,
                       TVerdict::ResendWithoutATry, kThrottled, kKeeps, 30},
        TJudgementCase{"busyTooLong", Status(503, u"120"), 4, TVerdict::Refused, kThrottled, kKeeps,
                       std::nullopt, 120},
        TJudgementCase{"tooMany", Status(429), 4, TVerdict::ResendWithoutATry, kTooFast},
        TJudgementCase{"tooManyFor1s", Status(429, u"1"), 0, TVerdict::ResendWithoutATry, kTooFast,
                       kKeeps, 1},
        // A failing gateway without a wait is the line's: a try, and no slower run.
        TJudgementCase{"badGateway", Status(502), 1, TVerdict::Resend, kServed},
        TJudgementCase{"badGatewayLastTry", Status(502), 0, TVerdict::Refused, kServed, kBreaks},
        TJudgementCase{"badGatewaySaysWhen", Status(502, u"2"), 1, TVerdict::Resend, kThrottled,
                       kKeeps, 2},
        TJudgementCase{"badGatewaySaysWhenLastTry", Status(502, u"2"), 0, TVerdict::Refused,
                       kThrottled, kKeeps, 2},
        TJudgementCase{"gatewayTimeoutSaysWhen", Status(504, u"2"), 3, TVerdict::Resend, kThrottled,
                       kKeeps, 2},
        TJudgementCase{"requestTimeout", Status(408), 2, TVerdict::Resend, kServed},
        TJudgementCase{"networkError", Status(0), 2, TVerdict::Resend, TPace::Unreached},
        TJudgementCase{"networkErrorLastTry", Status(0), 0, TVerdict::Refused, TPace::Unreached},
        TJudgementCase{"unauthorized", Status(401), 4, TVerdict::LoginLost, kServed},
        TJudgementCase{"redirectedAway",
                       {.status = 200,
                        .redirectedTo = u"http://host/login",
                        .requested = u"http://host/term/object/relateObject.spg"},
                       4,
                       TVerdict::LoginLost,
                       kServed},
        // No server saw these: the pacer hears nothing of them.
        TJudgementCase{"notObserved", Status(-1), 4, TVerdict::NotObserved, std::nullopt},
        TJudgementCase{"browserRefusal",
                       {.status = 0, .browserRefusal = u"Server's certificate is not trusted."},
                       4,
                       TVerdict::Refused,
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A busy answer, a timeout or a network error may pass when sent again; nothing else.
TEST(JudgementTest, IsTransientForBusyTimeoutsAndNetworkErrorsOnly) {
    struct TCase {
        int status;
        bool retryAfter;
        bool transient;
    };
    // Retry-After changes the result for some statuses only: 503 is transient with or without it,
    // 500 only with it, and 204, 401 and 505 not even then. The status -1 is not transient, though
    // 0, a network error, is.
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

}  // namespace
}  // namespace varnock
