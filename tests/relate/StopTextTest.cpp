#include <gtest/gtest.h>

#include <string>

#include "FakePage.h"

namespace varnock {
namespace {

using fakes::Narrow;
using fakes::Numbered;
using fakes::TRecordingList;

// A page that went names itself, and the requests it took with it as under way, with no
// wait claimed.
TEST(StopTextTest, APageThatWentTellsItsRequestsUnderWay) {
    TRunOutcome outcome(2000);
    for (TLineCount i = 0; i < 420; ++i) outcome.SetState(i, TLineState::Accepted);
    for (TLineCount i = 420; i < 676; ++i) outcome.SetState(i, TLineState::NotAnswered);
    for (TLineCount i = 676; i < 2000; ++i) outcome.SetState(i, TLineState::NotSent);
    outcome.stopReason = TStopReason::PageGone;
    outcome.stopAnswer = u"the page in the browser pane stopped working";
    outcome.linesDone = 676;
    const auto report = RunReportOf(outcome, TRecordingList(Numbered(2000)));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 421 of 2,000: the page in the browser pane stopped working.\n"
              "256 requests were under way: the server may have done them.\n"
              "1,324 lines were not sent.");
    EXPECT_TRUE(Narrow(report->informativeText).starts_with("Line 421 (421;421): under way\n"));
    EXPECT_EQ(report->listedLines.size(), 2000u - 420u);
}

struct TStopCase {
    const char* name;
    TStopReason reason;
    TRelateMode mode;
    const char* text;
};

class StopTextTest : public ::testing::TestWithParam<TStopCase> {};

// Lines 1 and 2 accepted, line 3 refused (it asked for a login), 4 not answered, 5 not sent.
TEST_P(StopTextTest, FirstSentence) {
    const auto& c = GetParam();
    TRunOutcome outcome(5);
    outcome.SetState(0, TLineState::Accepted);
    outcome.SetState(1, TLineState::Accepted);
    outcome.Refuse(2, u"redirected to http://h/login");
    outcome.SetState(3, TLineState::NotAnswered);
    outcome.SetState(4, TLineState::NotSent);
    outcome.stopReason = c.reason;
    outcome.mode = c.mode;
    outcome.loginLine = 2;
    outcome.loginAnswer = u"redirected to http://h/login";
    outcome.linesDone = 4;
    outcome.answerTimeout = std::chrono::milliseconds(5000);
    const auto report = RunReportOf(outcome, TRecordingList(Numbered(5)));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              std::string(c.text) +
                  "\n1 of 4 requests was not accepted by the server.\n"
                  "1 request got no answer within 5 s: the server may still have done it.\n"
                  "1 line was not sent.");
    EXPECT_EQ(Narrow(report->informativeText),
              "Line 3 (3;3): redirected to http://h/login\nLine 4 (4;4): no answer within 5 s\n"
              "Line 5 (5;5): not sent");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StopTextTest,
    ::testing::Values(
        TStopCase{"user", TStopReason::User, TRelateMode::Relate, "Stopped at line 4 of 5."},
        TStopCase{"quiet", TStopReason::ServerQuiet, TRelateMode::Relate,
                  "Stopped at line 4 of 5: the server stopped answering."},
        TStopCase{"unreachable", TStopReason::Unreachable, TRelateMode::Relate,
                  "Stopped at line 4 of 5: the server cannot be reached."},
        TStopCase{"loginRelate", TStopReason::LoginLost, TRelateMode::Relate,
                  "Stopped at line 3 of 5: the server asked for a login again (redirected to "
                  "http://h/login). Press Keep these lines, log in inside the pane and press "
                  "Relate to send the rest."},
        TStopCase{"loginUnrelate", TStopReason::LoginLost, TRelateMode::Unrelate,
                  "Stopped at line 3 of 5: the server asked for a login again (redirected to "
                  "http://h/login). Press Keep these lines, log in inside the pane and press "
                  "Unrelate to send the rest."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
