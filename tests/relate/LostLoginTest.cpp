#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

struct TLoginCase {
    const char* name;
    TAnswer answer;
    TRelateMode mode;
    const char* first;
    // The reason every refused line gets, when the stop's sentence has not named it.
    const char* reason;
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
                                        "\n11 of 20 pairs were not sent.\n"
                                        "4 pairs were not accepted by the server" +
                                        (*c.reason ? std::string(": ") + c.reason : "") + ".");
    // The next step: log in first, then send what was kept.
    EXPECT_EQ(Narrow(report->nextStep),
              std::string("Keep these lines keeps the 15 lines not done, to send them with ") +
                  (c.mode == TRelateMode::Relate ? "Relate" : "Unrelate") +
                  " once you have logged in again inside the pane. OK leaves the list as it is. "
                  "Show Details lists the 15 lines.");
    std::vector<TLineCount> rest;
    for (TLineCount i = 5; i < 20; ++i) rest.push_back(i);
    EXPECT_EQ(report->listedLines, rest);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LostLoginTest,
    ::testing::Values(
        // The login page with 200, as a server that shows it in place of what was asked.
        TLoginCase{"loginPage",
                   {.status = 200,
                    .statusText = u"OK",
                    .body = {.contentType = u"text/html", .loginForm = true}},
                   TRelateMode::Relate,
                   "Stopped at line 6: the server asked for a login again (200 OK: the login "
                   "page).",
                   ""},
        TLoginCase{"unauthorized",
                   {.status = 401, .statusText = u"Unauthorized"},
                   TRelateMode::Relate,
                   "Stopped at line 6: the server asked for a login again (401 Unauthorized).",
                   ""},
        TLoginCase{"redirectedToLogin",
                   {.status = 200,
                    .statusText = u"OK",
                    .redirectedTo = u"http://host/login",
                    .requested = u"https://host//term/object/unrelateObject.spg"},
                   TRelateMode::Unrelate,
                   "Stopped at line 6: the server asked for a login again (redirected to "
                   "http://host/login).",
                   ""},
        // A sign-on server on another address is named as one: no outage, no "login" to find.
        TLoginCase{"redirectedToSignOn",
                   {.status = 200,
                    .statusText = u"OK",
                    .redirectedTo = u"https://sso.example:8443/login?back=x",
                    .requested = u"https://host//term/object/relateObject.spg"},
                   TRelateMode::Relate,
                   "Stopped at line 6: the server sent the request to a sign-on page at "
                   "sso.example:8443.",
                   "redirected to https://sso.example:8443/login?back=x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LostLoginTest, WithoutALoginOneRunSendsAtMostTheOutstandingLimit) {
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
    // Nothing was accepted, so the whole list is left to send, including the lines that never went
    // out.
    EXPECT_EQ(report->listedLines.size(), 2000u);
}

TEST(LostLoginTest, ALostLoginNamesTheFirstLineOfTheListWhateverTheOrderOfAnswers) {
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

// A session's token checked on every request refuses each one with 403 once the login is
// gone: after accepted lines that is a lost login, named at the first line refused.
TEST(LostLoginTest, ForbiddenAfterAcceptedLinesIsALostLogin) {
    TRecordingList list(Numbered(1000));
    TRun run;
    run.page.answersPerWait = 5;
    run.page.statusOf = [](TLineCount line, unsigned) {
        return line < 100 ? kOk : Busy(403, "Forbidden");
    };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::LoginLost);
    EXPECT_EQ(outcome.loginLine, 100u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text).substr(0, 73),
              "Stopped at line 101: the server asked for a login again (403 Forbidden).\n");
    // Keep these lines keeps every line from the first refused on, and none before it.
    ASSERT_FALSE(report->listedLines.empty());
    EXPECT_EQ(report->listedLines.front(), 100u);
    EXPECT_EQ(report->listedLines.size(), 900u);
}

}  // namespace
}  // namespace varnock
