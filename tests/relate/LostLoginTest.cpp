/*
 * Checks how a run ends when an answer shows that the login is gone. A fake page answers each line
 * as statusOf says, Go runs the list against it, and RunReportOf turns the outcome into the text
 * and the lines listed for another try. The tests look at where the run stops, how many requests
 * got out and which line is named.
 */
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
    // The report's first sentence; the counts after it are the same for each case.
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
    // Of the 9 requests sent, 5 were accepted and 4 were not; 20 - 9 = 11 never went out.
    EXPECT_EQ(Narrow(report->text), std::string(c.first) +
                                        "\n4 of 9 requests were not accepted by the server.\n"
                                        "11 lines were not sent.");
    // The lines to send again are the 4 not accepted and the 11 not sent: 5 to 19, in list order.
    std::vector<TLineCount> rest;
    for (TLineCount i = 5; i < 20; ++i) rest.push_back(i);
    EXPECT_EQ(report->listedLines, rest);
}

// The redirected answer has status 200, so only its address tells that the login is lost. The last
// sentence of the text names the button of the mode that ran. The names have no blanks because
// they become part of the test names.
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

}  // namespace
}  // namespace varnock
