#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

// A stop takes back at once what the browser holds behind the requests on their way, and
// waits for those; Keep these lines keeps everything from the first line cancelled. Any
// cancelled request may have gone out first: the report says the server may have done them.
TEST(StopCancelsTest, WhatWaitsBehindTheRequestsOnTheirWay) {
    TRecordingList list(Numbered(40));
    TRun run;
    run.page.stopAfter = 20;
    run.page.answersPerWait = 1;
    const auto outcome = run.Go(list, kLineByLine);
    ASSERT_EQ(run.page.scripts.size(), 20u);
    EXPECT_EQ(run.page.cancels, std::vector<std::size_t>{6});
    EXPECT_EQ(outcome.State(5), TLineState::Accepted);
    EXPECT_EQ(outcome.State(6), TLineState::Cancelled);
    EXPECT_EQ(outcome.State(19), TLineState::Cancelled);
    EXPECT_EQ(outcome.State(20), TLineState::NotSent);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 7: 20 of 40 pairs were not sent.\n"
              "14 pairs were cancelled before an answer came: the server may have done them.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 34 lines not done, to send them with Relate. The "
              "server may have done the 14 pairs cancelled: check them there before sending "
              "them again. OK leaves the list as it is. Show Details lists the 34 lines.");
    EXPECT_EQ(Narrow(report->detailedText).substr(0, 8), "7;7\n8;8\n");
    EXPECT_EQ(report->listedLines.size(), 34u);
    EXPECT_EQ(report->listedLines.front(), 6u);
}

}  // namespace
}  // namespace varnock
