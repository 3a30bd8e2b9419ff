#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::seconds;

struct TThrottledCase {
    const char* name;
    TAnswer answer;
    const char* text;
};

class AcceptsNothingTest : public ::testing::TestWithParam<TThrottledCase> {};

TEST_P(AcceptsNothingTest, StopsAfterTheAnswerTimeout) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(3));
    TRun run;
    run.page.statusOf = [&](TLineCount, unsigned) { return c.answer; };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::Throttled);
    const auto took = run.page.clock.now - TFakeClock::TTimePoint{};
    EXPECT_GE(took, seconds(30));
    EXPECT_LT(took, seconds(33));
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), c.text);
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 3 lines waiting to be sent again, to send them with "
              "Relate once the server takes requests again. OK leaves the list as it is. Show "
              "Details lists the 3 lines.");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptsNothingTest,
    ::testing::Values(
        TThrottledCase{"busy", Busy(503, "Service Unavailable", u"1"),
                       "Stopped at line 1: the server accepted nothing for 30 s (503 "
                       "Service Unavailable).\n3 of 3 pairs were waiting to be sent again."},
        TThrottledCase{"busyNoRetryAfter", Busy(503, "Service Unavailable"),
                       "Stopped at line 1: the server accepted nothing for 30 s (503 "
                       "Service Unavailable).\n3 of 3 pairs were waiting to be sent again."},
        TThrottledCase{"tooMany", Busy(429, "Too Many Requests", u"2"),
                       "Stopped at line 1: the server accepted nothing for 30 s (429 Too "
                       "Many Requests).\n3 of 3 pairs were waiting to be sent again."},
        TThrottledCase{"retryAfterAsADate", Busy(503, "", u"Mon, 21 Dec 2026 00:00:20 GMT"),
                       "Stopped at line 1: the server accepted nothing for 30 s (503).\n"
                       "3 of 3 pairs were waiting to be sent again."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
