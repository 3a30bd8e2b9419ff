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
              "Stopped at line 421: the page in the browser pane stopped working.\n"
              "1,324 of 2,000 pairs were not sent.\n"
              "256 pairs were under way: the server may have done them.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 1,580 lines not done, to send them with Relate once "
              "the server's page is open in the pane again. The server may have done the 256 "
              "pairs under way: check them there before sending them again. OK leaves the list "
              "as it is. Show Details lists the 1,580 lines.");
    EXPECT_EQ(report->listedLines.size(), 2000u - 420u);
}

struct TStopCase {
    const char* name;
    TStopReason reason;
    TRelateMode mode;
    const char* text;
    const char* nextStep;
};

class StopTextTest : public ::testing::TestWithParam<TStopCase> {};

// Lines 1 and 2 accepted, line 3 refused (it asked for a login), 4 not answered, 5 not sent.
// The stop says what stopped the run, and the next step what it needs before the lines go
// again.
TEST_P(StopTextTest, SummaryAndNextStep) {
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
    outcome.stopAnswer = u"429 Too Many Requests";
    outcome.linesDone = 4;
    outcome.answerTimeout = std::chrono::milliseconds(5000);
    const auto report = RunReportOf(outcome, TRecordingList(Numbered(5)));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), c.text);
    EXPECT_EQ(Narrow(report->nextStep), c.nextStep);
    EXPECT_EQ(Narrow(report->detailedText), "3;3\n4;4\n5;5");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{2, 3, 4}));
}

// What follows the stop's sentence: the refused line, the one not answered, and with a stop
// that has a cause, the line not sent.
#define REFUSED "1 pair was not accepted by the server: redirected to http://h/login.\n"
#define UNANSWERED "1 pair got no answer within 5 s: the server may still have done it."
#define AFTER_CAUSE "\n1 of 5 pairs was not sent.\n" REFUSED UNANSWERED
// A lost login's sentence has named the answer already.
#define AFTER_LOGIN \
    "\n1 of 5 pairs was not sent.\n1 pair was not accepted by the server.\n" UNANSWERED
#define KEEP "Keep these lines keeps the 3 lines not done, to send them with "
#define CHECKS                                                                              \
    " Check on the server why 1 pair was refused. The server may have done the 1 pair not " \
    "answered: check it there before sending it again."
#define CHECK_UNANSWERED \
    " The server may have done the 1 pair not answered: check it there before sending it again."
#define OK_AND_DETAILS " OK leaves the list as it is. Show Details lists the 3 lines."

INSTANTIATE_TEST_SUITE_P(
    Reasons, StopTextTest,
    ::testing::Values(
        TStopCase{"user", TStopReason::User, TRelateMode::Relate,
                  "Stopped at line 4: 1 of 5 pairs was not sent.\n" REFUSED UNANSWERED,
                  KEEP "Relate." CHECKS OK_AND_DETAILS},
        TStopCase{"quiet", TStopReason::ServerQuiet, TRelateMode::Relate,
                  "Stopped at line 4: the server stopped answering." AFTER_CAUSE,
                  KEEP "Relate once the server answers again." CHECKS OK_AND_DETAILS},
        TStopCase{"unreachable", TStopReason::Unreachable, TRelateMode::Relate,
                  "Stopped at line 4: the server cannot be reached." AFTER_CAUSE,
                  KEEP "Relate once the server can be reached again." CHECKS OK_AND_DETAILS},
        TStopCase{"throttled", TStopReason::Throttled, TRelateMode::Relate,
                  "Stopped at line 4: the server accepted nothing for 5 s (429 Too Many "
                  "Requests)." AFTER_CAUSE,
                  KEEP "Relate once the server takes requests again." CHECKS OK_AND_DETAILS},
        TStopCase{"loginRelate", TStopReason::LoginLost, TRelateMode::Relate,
                  "Stopped at line 3: the server asked for a login again (redirected to "
                  "http://h/login)." AFTER_LOGIN,
                  KEEP "Relate once you have logged in again inside the pane." CHECK_UNANSWERED
                      OK_AND_DETAILS},
        TStopCase{"loginUnrelate", TStopReason::LoginLost, TRelateMode::Unrelate,
                  "Stopped at line 3: the server asked for a login again (redirected to "
                  "http://h/login)." AFTER_LOGIN,
                  KEEP "Unrelate once you have logged in again inside the pane." CHECK_UNANSWERED
                      OK_AND_DETAILS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
