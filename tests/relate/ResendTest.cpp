#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "FakePage.h"
#include "Fakes.h"
#include "Resend.h"

namespace varnock {
namespace {

std::u16string Wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

using fakes::Narrow;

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

// The run with answers refused for now.
using fakes::Busy;
using fakes::kOk;
using fakes::Limits;
using fakes::Numbered;
using fakes::TFakeClock;
using fakes::TFakePage;
using fakes::TRecordingList;
using fakes::TRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ResendTest, ALineRefusedForNowIsSentAgainAndCountsAsAccepted) {
    TRecordingList list(Numbered(6));
    TRun run;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return line == 2 && attempt == 1 ? Busy(503, "Service Unavailable", u"1") : kOk;
    };
    const auto outcome = run.Go(list);
    for (TLineCount i = 0; i < 6; ++i) EXPECT_EQ(outcome.State(i), TLineState::Accepted) << i;
    EXPECT_FALSE(RunReportOf(outcome, list));
    // The first sends in list order, then the same statement for the same line.
    EXPECT_EQ(run.page.lines, (std::vector<TLineCount>{0, 1, 2, 3, 4, 5, 2}));
    EXPECT_EQ(run.page.attempts, (std::vector<unsigned>{1, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(run.page.scripts[6], run.page.scripts[2]);
    const auto waited = run.page.sentAt[6] - run.page.sentAt[2];
    EXPECT_GE(waited, seconds(1));
    EXPECT_LT(waited, milliseconds(1030));
    // The bar said what it waits for, and got its text back.
    const auto resending = std::find(run.bar.log.begin(), run.bar.log.end(), "resending 1 in 1");
    EXPECT_NE(resending, run.bar.log.end());
    EXPECT_NE(std::find(resending, run.bar.log.end(), "no status"), run.bar.log.end());
    EXPECT_EQ(run.bar.Text(), u"");
}

struct TTriesCase {
    const char* name;
    TAnswer answer;
    const char* reason;
    std::vector<long long> waitsMs;  // between the tries, at least
};

class TriesTest : public ::testing::TestWithParam<TTriesCase> {};

TEST_P(TriesTest, AtMostFive) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(1));
    TRun run;
    run.page.clock.random = 0.5;
    run.page.statusOf = [&](TLineCount, unsigned) { return c.answer; };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.State(0), TLineState::Refused);
    EXPECT_EQ(Narrow(outcome.Reason(0)), c.reason);
    ASSERT_EQ(run.page.sentAt.size(), c.waitsMs.size() + 1);
    for (std::size_t k = 0; k < c.waitsMs.size(); ++k) {
        const auto waited = run.page.sentAt[k + 1] - run.page.sentAt[k];
        EXPECT_GE(waited, milliseconds(c.waitsMs[k])) << k;
        EXPECT_LT(waited, milliseconds(c.waitsMs[k] + 30)) << k;
    }
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->informativeText), std::string("Line 1 (1;1): ") + c.reason);
}

// Without Retry-After: 1, 2, 4 and 8 s, each an eighth longer with the dice at 0.5.
const std::vector<long long> kBackoff{1125, 2250, 4500, 9000};

INSTANTIATE_TEST_SUITE_P(
    Answers, TriesTest,
    ::testing::Values(
        TTriesCase{"networkError", Busy(0, "error"), "network error (5 tries)", kBackoff},
        TTriesCase{"badGateway", Busy(502, "Bad Gateway"), "502 Bad Gateway (5 tries)", kBackoff},
        TTriesCase{"gatewayTimeout", Busy(504, ""), "504 (5 tries)", kBackoff},
        TTriesCase{"requestTimeout", Busy(408, ""), "408 (5 tries)", kBackoff},
        TTriesCase{"tooEarly", Busy(425, ""), "425 (5 tries)", kBackoff},
        TTriesCase{"serverErrorWithRetryAfter",
                   Busy(500, "Internal Server Error", u"0"),
                   "500 Internal Server Error (5 tries)",
                   {0, 0, 0, 0}},
        TTriesCase{
            "serverError", Busy(500, "Internal Server Error"), "500 Internal Server Error", {}},
        TTriesCase{"forbidden", Busy(403, "Forbidden", u"1"), "403 Forbidden", {}},
        TTriesCase{"notFound", Busy(404, "Not Found"), "404 Not Found", {}},
        TTriesCase{"badGatewayWithRetryAfter",
                   Busy(502, "Bad Gateway", u"1"),
                   "502 Bad Gateway (5 tries)",
                   {1000, 1000, 1000, 1000}},
        TTriesCase{"retryAfterOverAMinute",
                   Busy(503, "Service Unavailable", u"61"),
                   "503 Service Unavailable (retry after 61 s)",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResendTest, ALateAnswerOfAnEarlierTryCountsForNothing) {
    TRecordingList list(Numbered(1));
    TRun run;
    run.page.statusOf = [](TLineCount, unsigned attempt) {
        return attempt == 1 ? Busy(503, "Service Unavailable", u"1") : Busy(404, "Not Found");
    };
    // Once the second try is out, an answer naming the first comes before the second's own.
    run.page.onSend = [&](const TStatement& statement) {
        if (statement.attempt == 2) run.page.stray.push_back({.line = 0, .status = 200});
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(run.page.attempts, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(outcome.State(0), TLineState::Refused);
    EXPECT_EQ(Narrow(outcome.Reason(0)), "404 Not Found (2 tries)");
}

// A Retry-After among few busy answers delays its own line only: the other lines go on, and
// the line goes again once its wait is over. (Most answers busy pause the whole run: the
// maintenance row of SimulatedServerTest.)
TEST(ResendTest, ARetryAfterDelaysItsOwnLineOnly) {
    TRecordingList list(Numbered(40));
    TRun run;
    run.page.answersPerWait = 1;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return line < 3 && attempt == 1 ? Busy(line == 1 ? 429 : 503, "", u"1") : kOk;
    };
    const auto outcome = run.Go(list, Limits(8));
    for (TLineCount i = 0; i < 40; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted) << i;
    for (std::size_t n : run.page.outstanding) EXPECT_LE(n, 8u);
    ASSERT_GT(run.page.sentAt.size(), 8u);
    EXPECT_LT(run.page.sentAt[8] - run.page.sentAt[7], milliseconds(1000));
    for (TLineCount line = 0; line < 3; ++line) {
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < run.page.lines.size(); ++k)
            if (run.page.lines[k] == line) at.push_back(k);
        ASSERT_EQ(at.size(), 2u) << line;
        EXPECT_GE(run.page.sentAt[at[1]] - run.page.sentAt[at[0]], milliseconds(1000)) << line;
        EXPECT_GT(at[1], 8u) << line;  // others went meanwhile
    }
}

struct TLoginCase {
    const char* name;
    TAnswer answer;
    TRelateMode mode;
    const char* first;
};

class LostLoginTest : public ::testing::TestWithParam<TLoginCase> {};

TEST_P(LostLoginTest, StopsTheRun) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(20));
    TRun run;
    run.mode = c.mode;
    run.page.answersPerWait = 1;
    run.page.statusOf = [&](TLineCount line, unsigned) { return line >= 5 ? c.answer : kOk; };
    const auto outcome = run.Go(list, Limits(4, 1, 1));
    EXPECT_EQ(outcome.stopReason, TStopReason::LoginLost);
    EXPECT_EQ(outcome.loginLine, 5u);
    // Nothing after the answer that asked for a login: lines 0 to 8 were out by then.
    EXPECT_EQ(run.page.lines.size(), 9u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), std::string(c.first) +
                                        "\n4 of 9 requests were not accepted by the server.\n"
                                        "11 lines were not sent.");
    std::vector<TLineCount> rest;
    for (TLineCount i = 5; i < 20; ++i) rest.push_back(i);
    EXPECT_EQ(report->listedLines, rest);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LostLoginTest,
    ::testing::Values(
        TLoginCase{"unauthorized",
                   {.status = 401, .statusText = u"Unauthorized"},
                   TRelateMode::Relate,
                   "Stopped at line 6 of 20: the server asked for a login again (401 "
                   "Unauthorized). Press Keep these lines, log in inside the pane and press "
                   "Relate to send the rest."},
        TLoginCase{"redirectedToLogin",
                   {.status = 200,
                    .statusText = u"OK",
                    .redirectedTo = u"http://host/login",
                    .requested = u"https://host//term/object/unrelateObject.spg"},
                   TRelateMode::Unrelate,
                   "Stopped at line 6 of 20: the server asked for a login again (redirected to "
                   "http://host/login). Press Keep these lines, log in inside the pane and press "
                   "Unrelate to send the rest."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResendTest, WithoutALoginOneRunSendsAtMostTheOutstandingLimit) {
    TRecordingList list(Numbered(2000));
    TRun run;
    run.page.statusOf = [](TLineCount, unsigned) {
        return TAnswer{.status = 401, .statusText = u"Unauthorized"};
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::LoginLost);
    EXPECT_EQ(outcome.loginLine, 0u);
    EXPECT_LE(run.page.lines.size(), 256u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->listedLines.size(), 2000u);
}

TEST(ResendTest, ALostLoginNamesTheFirstLineOfTheListWhateverTheOrderOfAnswers) {
    TRecordingList list(Numbered(12));
    TRun run;
    run.page.newestFirst = true;
    run.page.statusOf = [](TLineCount, unsigned) {
        return TAnswer{.status = 401, .statusText = u"Unauthorized"};
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::LoginLost);
    EXPECT_EQ(outcome.loginLine, 0u);
}

TEST(ResendTest, ARedirectThatKeepsTheRequestIsAccepted) {
    TRecordingList list(Numbered(3));
    TRun run;
    run.page.statusOf = [](TLineCount, unsigned) {
        return TAnswer{.status = 200,
                       .redirectedTo = u"https://host/term/object/relateObject.spg?termKey=1",
                       .requested = u"http://host//term/object/relateObject.spg?termKey=1"};
    };
    const auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.Stopped());
    EXPECT_FALSE(RunReportOf(outcome, list));
}

TEST(ResendTest, AServerThatCannotBeReachedStopsTheRun) {
    TRecordingList list(Numbered(5000));
    TRun run;
    run.page.statusOf = [](TLineCount, unsigned) { return Busy(0, "error"); };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::Unreachable);
    EXPECT_GE(run.page.clock.now - TFakeClock::TTimePoint{}, seconds(30));
    EXPECT_LT(run.page.clock.now - TFakeClock::TTimePoint{}, milliseconds(30100));
    for (unsigned attempt : run.page.attempts) ASSERT_LE(attempt, 5u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text).substr(0, 16), "Stopped at line ");
    EXPECT_NE(Narrow(report->text).find(" of 5,000: the server cannot be reached.\n"),
              std::string::npos);
    // Every line is handed back; a line sent is one with the tries it had.
    EXPECT_EQ(report->listedLines.size(), 5000u);
    EXPECT_LT(run.page.lines.size(), 5000u);
}

// A request the browser refused itself (an untrusted certificate) would meet the same refusal
// again: the line is refused at once with the browser's reason, and the run goes on.
TEST(ResendTest, ARefusalOfTheBrowserIsFinal) {
    TRecordingList list(Numbered(3));
    TRun run;
    run.page.statusOf = [](TLineCount line, unsigned) {
        if (line != 1) return kOk;
        TAnswer refused = Busy(0, "error");
        refused.browserRefusal = u"Server's certificate is not trusted.";
        return refused;
    };
    const auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.Stopped());
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    EXPECT_EQ(outcome.State(1), TLineState::Refused);
    EXPECT_EQ(Narrow(outcome.Reason(1)), "Server's certificate is not trusted.");
    EXPECT_EQ(outcome.State(2), TLineState::Accepted);
    for (unsigned attempt : run.page.attempts) EXPECT_EQ(attempt, 1u);
}

// One answer that is not a network error is a server that can be reached; the network errors
// count from the first that came after it.
TEST(ResendTest, ARefusalBetweenNetworkErrorsIsAServerThatAnswers) {
    TRecordingList list(Numbered(1));
    TRun run;
    run.page.statusOf = [](TLineCount, unsigned attempt) {
        return attempt == 3 ? Busy(503, "", u"30") : Busy(0, "error");
    };
    const auto outcome = run.Go(list, [] {
        TRunLimits limits;
        limits.answerTimeout = seconds(20);
        return limits;
    }());
    EXPECT_FALSE(outcome.Stopped()) << int(outcome.stopReason);
    // The 503 cost no try.
    EXPECT_EQ(Narrow(outcome.Reason(0)), "network error (6 tries)");
}

// Time spent waiting to send again is not silence; only time in which answers were due is.
TEST(ResendTest, AWaitToSendAgainIsNotSilence) {
    TRecordingList list(Numbered(2));
    TRun run;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return line == 0 && attempt == 1 ? Busy(503, "", u"10") : kOk;
    };
    TRunLimits limits;
    limits.answerTimeout = seconds(2);
    const auto outcome = run.Go(list, limits);
    EXPECT_FALSE(outcome.Stopped());
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    EXPECT_NE(std::find(run.bar.log.begin(), run.bar.log.end(), "resending 1 in 10"),
              run.bar.log.end());
    EXPECT_NE(std::find(run.bar.log.begin(), run.bar.log.end(), "resending 1 in 1"),
              run.bar.log.end());
}

TEST(ResendTest, AStopDuringAWaitToSendAgainStopsAtOnce) {
    TRecordingList list(Numbered(5));
    TRun run;
    run.page.stopAtWait = 30;
    run.page.statusOf = [](TLineCount line, unsigned) {
        return line == 1 || line == 3 ? Busy(503, "Service Unavailable", u"10") : kOk;
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::User);
    EXPECT_LT(run.page.clock.now - TFakeClock::TTimePoint{}, milliseconds(400));
    EXPECT_EQ(run.page.lines.size(), 5u);
    EXPECT_EQ(outcome.State(1), TLineState::Waiting);
    EXPECT_EQ(outcome.State(3), TLineState::Waiting);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 2 of 5.\n2 lines were waiting to be sent again.");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{1, 3}));
}

// While the server accepts other lines, a throttled line waits its turn as often as it takes.
TEST(ResendTest, AThrottledLineKeepsItsTriesWhileTheServerAccepts) {
    TRecordingList list(Numbered(200));
    TRun run;
    run.page.answersPerWait = 4;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return line == 7 && attempt <= 9 ? Busy(429, "Too Many Requests") : kOk;
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.State(7), TLineState::Accepted);
    EXPECT_EQ(std::count(run.page.lines.begin(), run.page.lines.end(), 7u), 10);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

}  // namespace
}  // namespace varnock
