#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

struct TStopCancelCase {
    const char* name;
    // How many of the oldest requests the browser has on their way.
    std::size_t onTheWay;
    const char* cancelled;
};

class StopCancelsTest : public ::testing::TestWithParam<TStopCancelCase> {};

// A stop takes back at once what the browser holds behind the requests on their way, and
// waits for those; Keep these lines keeps everything from the first line cancelled.
TEST_P(StopCancelsTest, WhatWaitsBehindTheRequestsOnTheirWay) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(40));
    TRun run;
    run.page.stopAfter = 20;
    run.page.answersPerWait = 1;
    run.page.onTheWay = c.onTheWay;
    const auto outcome = run.Go(list, kLineByLine);
    ASSERT_EQ(run.page.scripts.size(), 20u);
    EXPECT_EQ(run.page.cancels, std::vector<std::size_t>{6});
    EXPECT_EQ(outcome.State(5), TLineState::Accepted);
    EXPECT_EQ(outcome.State(6), TLineState::Cancelled);
    EXPECT_EQ(outcome.State(19), TLineState::Cancelled);
    EXPECT_EQ(outcome.State(20), TLineState::NotSent);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), std::string("Stopped at line 7 of 40.\n14 requests were "
                                                "cancelled before an answer came: ") +
                                        c.cancelled + "\n20 lines were not sent.");
    EXPECT_EQ(Narrow(report->informativeText).substr(0, 24), "Line 7 (7;7): cancelled\n");
    EXPECT_EQ(report->listedLines.size(), 34u);
    EXPECT_EQ(report->listedLines.front(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, StopCancelsTest,
    ::testing::Values(TStopCancelCase{"http1", 6, "none of them had gone out."},
                      TStopCancelCase{"someOnTheirWay", 10, "the server may have done 4 of them."},
                      TStopCancelCase{"http2", 1000, "the server may have done them."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
