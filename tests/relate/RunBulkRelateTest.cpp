#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RunBulkRelateTest, SendsPairLinesOnlyAndCountsEveryLine) {
    TRecordingList list({u"847;2582", u"abc", u"1;2;3", u"5;6"});
    TRun run;
    const auto outcome = run.Go(list, kLineByLine);

    EXPECT_EQ(run.page.scripts,
              (std::vector<std::u16string>{
                  Script(u"https://host/", TRelateMode::Relate, {u"847", u"2582"}),
                  Script(u"https://host/", TRelateMode::Relate, {u"5", u"6"})}));
    EXPECT_EQ(list.countReads, 2);
    // Counted first, as the run's start counts its pairs; then each read as the run gets to it.
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(run.bar.log,
              (std::vector<std::string>{"value 0", "max 4", "value 1", "value 2", "value 3",
                                        "value 4", "waiting 2", "no status"}));
    EXPECT_EQ(run.bar.Value(), 4u);
    EXPECT_EQ(run.bar.Fill(), 1.0);
    EXPECT_EQ(run.bar.Done(), 2u);
    EXPECT_EQ(run.bar.Pairs(), 2u);
    EXPECT_EQ(run.bar.Status(), TBarStatus{});
    EXPECT_EQ(run.baseReads, 2);
    EXPECT_EQ(run.modeReads, 2);
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    EXPECT_EQ(outcome.State(1), TLineState::Skipped);
    EXPECT_EQ(outcome.State(2), TLineState::Skipped);
    EXPECT_EQ(outcome.State(3), TLineState::Accepted);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.linesDone, 4u);
}

TEST(RunBulkRelateTest, EmptyLastLineIsCountedNotSkipped) {
    TRecordingList list({u"847;2582", u""});
    TRun run;
    const auto outcome = run.Go(list);
    EXPECT_EQ(run.page.scripts.size(), 1u);
    EXPECT_EQ(run.bar.Max(), 2u);
    EXPECT_EQ(run.bar.Value(), 2u);
    EXPECT_EQ(outcome.State(1), TLineState::Empty);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

// An empty list box holds one empty line.
TEST(RunBulkRelateTest, AnEmptyListSendsNothingAndLeavesTheBarEmpty) {
    TRecordingList list({u""});
    TRun run;
    run.bar.SetMax(3);
    run.bar.SetValue(3);
    const auto outcome = run.Go(list);
    EXPECT_TRUE(run.page.scripts.empty());
    EXPECT_EQ(run.page.waits, 0);
    EXPECT_EQ(run.bar.log, (std::vector<std::string>{"max 3", "value 3", "value 0", "max 1"}));
    EXPECT_EQ(run.bar.Value(), 0u);
    EXPECT_EQ(run.bar.Fill(), 0.0);
    EXPECT_EQ(outcome.linesDone, 0u);
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(outcome.Stopped());
    EXPECT_FALSE(RunReportOf(outcome, list));
}

// Value goes to 0 before Max changes, so an old Max of 100 cannot hold it back, and
// a new Max below the old Value cannot leave it stranded.
TEST(RunBulkRelateTest, ResetsBarFromAnEarlierRun) {
    TRecordingList list({u"1;2", u"3;4"});
    TRun run;
    run.bar.SetMax(10);
    run.bar.SetValue(7);
    run.Go(list);
    EXPECT_EQ(run.bar.Max(), 2u);
    EXPECT_EQ(run.bar.Value(), 2u);
}

TEST(RunBulkRelateTest, ReadsBaseThenModeAfreshForEachPair) {
    TRecordingList list({u"1;2", u"x", u"3;4", u"5;6"});
    TRecordingBar bar;
    TFakePage page;
    std::vector<std::string> order;
    RunBulkRelate(
        list,
        [&] {
            order.push_back("base");
            return std::u16string(u"b") + char16_t(u'0' + order.size()) + u"/";
        },
        [&] {
            order.push_back("mode");
            return order.size() % 4 == 2 ? TRelateMode::Relate : TRelateMode::Unrelate;
        },
        bar, page);

    EXPECT_EQ(order, (std::vector<std::string>{"base", "mode", "base", "mode", "base", "mode"}));
    EXPECT_EQ(page.scripts,
              (std::vector<std::u16string>{Script(u"b1/", TRelateMode::Relate, {u"1", u"2"}),
                                           Script(u"b3/", TRelateMode::Unrelate, {u"3", u"4"}),
                                           Script(u"b5/", TRelateMode::Relate, {u"5", u"6"})}));
    EXPECT_EQ(page.batches, (std::vector<std::size_t>{3}));
}

TEST(RunBulkRelateTest, FailingStatementStopsAtThatLine) {
    TRecordingList list(Numbered(5));
    TRun run;
    run.page.failAtScript = 3;
    auto outcome = run.Go(list, kLineByLine);
    ASSERT_TRUE(outcome.failure);
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused call");
    }
    EXPECT_EQ(outcome.failedLine, TLineCount(2));
    EXPECT_EQ(run.page.scripts.size(), 3u);
    // The pairs were counted first; then lines 0 to 2 were read to be sent; the end reads the
    // rest once, to settle them.
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(run.bar.Value(), 2u);
    EXPECT_EQ(run.bar.Max(), 5u);
    EXPECT_EQ(outcome.linesDone, 2u);
    // The requests sent before it were waited for.
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    EXPECT_EQ(outcome.State(1), TLineState::Accepted);
    EXPECT_EQ(outcome.State(2), TLineState::Failed);
    EXPECT_EQ(outcome.State(3), TLineState::NotSent);
    EXPECT_FALSE(RunReportOf(outcome, list));

    // The next run starts over at line 0 with the bar back at 0.
    run.page.scripts.clear();
    run.page.failAtScript = 0;
    run.bar.log.clear();
    outcome = run.Go(list, kLineByLine);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(run.page.scripts.size(), 5u);
    EXPECT_EQ(run.bar.log.front(), "value 0");
    EXPECT_EQ(run.bar.Value(), 5u);
}

// Several statements in one evaluation must look exactly like one at a time: the same
// requests in order, nothing after the throw, the bar at the lines before the failing one.
TEST(RunBulkRelateTest, BatchThatFailsInItsMiddle) {
    TRecordingList list({u"1;1", u"junk", u"2;2", u"3;3", u"", u"4;4", u"5;5", u"x", u"6;6"});
    TRun run;
    run.page.failAtScript = 4;  // line 5
    run.page.statusOf = [](TLineCount line, unsigned) {
        return line == 2 ? TAnswer{.line = line, .status = 404, .statusText = u"Not Found"}
                         : TAnswer{.line = line, .status = 200, .statusText = u"OK"};
    };
    const auto outcome = run.Go(list);
    ASSERT_EQ(run.page.batches.size(), 1u);
    EXPECT_EQ(run.page.batches[0], 6u);
    EXPECT_EQ(run.page.lines, (std::vector<TLineCount>{0, 2, 3}));
    EXPECT_EQ(run.page.scripts.size(), 4u);
    EXPECT_EQ(run.bar.Value(), 5u);
    EXPECT_EQ(outcome.failedLine, TLineCount(5));
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.State(5), TLineState::Failed);
    EXPECT_EQ(outcome.State(2), TLineState::Refused);
    // The end settles the lines after it by their kind.
    EXPECT_EQ(outcome.State(6), TLineState::NotSent);
    EXPECT_EQ(outcome.State(7), TLineState::Skipped);
    EXPECT_EQ(outcome.State(8), TLineState::NotSent);

    // The failing line and those after it are not sent: keeping the listed lines loses none.
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "3 of 6 pairs were not sent.\n"
              "1 pair was not accepted by the server: 404 Not Found.\n"
              "2 lines were skipped: not one term ID and one attribute ID.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 6 lines not done, to mend the skipped ones and send "
              "them with Relate. Check on the server that the terms and attributes exist and "
              "that your login may change them. OK leaves the list as it is. Show Details lists "
              "the 6 lines.");
    EXPECT_EQ(Narrow(report->detailedText), "junk\n2;2\n4;4\n5;5\nx\n6;6");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{1, 2, 5, 6, 7, 8}));
}

// With every request accepted, the error's own report is all there is: the list stays whole.
TEST(RunBulkRelateTest, AFailureAfterOnlyAcceptedLinesHasNoReport) {
    TRecordingList list({u"1;1", u"2;2", u"3;3"});
    TRun run;
    run.page.failAtScript = 2;
    const auto outcome = run.Go(list);
    EXPECT_TRUE(outcome.failure);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

TEST(RunBulkRelateTest, NeverMoreThanTheLimitInFlight) {
    TRecordingList list(Numbered(3000));
    TRun run;
    run.page.answersPerWait = 7;
    const auto outcome = run.Go(list);
    EXPECT_EQ(run.page.scripts.size(), 3000u);
    EXPECT_LE(run.page.maxPending, 256u);
    EXPECT_GE(run.page.maxPending, 200u);
    EXPECT_EQ(run.bar.Value(), 3000u);
    for (TLineCount i = 0; i < 3000; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted);
    EXPECT_FALSE(RunReportOf(outcome, list));
    // The bar told how many answers were still to come, and got its normal text back.
    EXPECT_NE(std::find_if(run.bar.log.begin(), run.bar.log.end(),
                           [](const std::string& entry) {
                               return entry.starts_with("waiting ") &&
                                      std::stoi(entry.substr(8)) >= 200;
                           }),
              run.bar.log.end());
    EXPECT_EQ(run.bar.log.back(), "no status");
}

// An evaluation that takes long gets fewer statements, so that the bar keeps moving.
TEST(RunBulkRelateTest, SlowEvaluationsGetSmallerBatches) {
    TRecordingList list(Numbered(60));
    TRun run;
    run.page.perStatement = std::chrono::milliseconds(5);
    run.Go(list);
    ASSERT_GE(run.page.batches.size(), 3u);
    EXPECT_EQ(run.page.batches[0], 16u);
    for (std::size_t k = 1; k < run.page.batches.size(); ++k)
        EXPECT_LE(run.page.batches[k], 8u) << k;
    EXPECT_EQ(run.bar.Value(), 60u);
}

TEST(RunBulkRelateTest, StopSendsNothingMoreAndWaitsForWhatWasSent) {
    TRecordingList list(Numbered(20));
    TRun run;
    run.page.stopAfter = 4;
    run.page.answersPerWait = 1;
    const auto outcome = run.Go(list, kLineByLine);
    EXPECT_TRUE(outcome.Stopped());
    EXPECT_EQ(run.page.scripts.size(), 4u);
    EXPECT_EQ(run.bar.Value(), 4u);
    EXPECT_EQ(outcome.State(3), TLineState::Accepted);
    EXPECT_EQ(outcome.State(4), TLineState::NotSent);
    EXPECT_EQ(outcome.State(19), TLineState::NotSent);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), "Stopped at line 5: 16 of 20 pairs were not sent.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 16 lines not sent, to send them with Relate. OK leaves "
              "the list as it is. Show Details lists the 16 lines.");
    EXPECT_EQ(Narrow(report->detailedText).substr(0, 12), "5;5\n6;6\n7;7\n");
}

// The report counts the pairs as the start does ("Relating 4 pairs"): an empty last line is
// no pair, and text after the stop is a skipped line, kept with the pairs not sent.
TEST(RunBulkRelateTest, AStopCountsThePairsAsTheStartDoes) {
    TRecordingList list({u"1;1", u"2;2", u"x", u"3;3", u"4;4", u""});
    TRun run;
    run.page.stopAfter = 1;
    const auto outcome = run.Go(list, kLineByLine);
    EXPECT_EQ(run.page.scripts.size(), 1u);
    EXPECT_EQ(outcome.State(2), TLineState::Skipped);
    EXPECT_EQ(outcome.State(5), TLineState::Empty);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 2: 3 of 4 pairs were not sent.\n"
              "1 line was skipped: not one term ID and one attribute ID.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 4 lines not done, to mend the skipped ones and send "
              "them with Relate. OK leaves the list as it is. Show Details lists the 4 lines.");
    EXPECT_EQ(Narrow(report->detailedText), "2;2\nx\n3;3\n4;4");
}

// The requests that got no answer are cancelled in the page: none of them goes out after the
// report. Any may have reached the server before its cancel.
TEST(RunBulkRelateTest, AnEndedWaitLeavesTheRestNotAnswered) {
    TRecordingList list(Numbered(6));
    TRun run;
    run.page.answersPerWait = 0;
    run.page.answerOnRun = 2;
    auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.State(1), TLineState::Accepted);
    EXPECT_EQ(outcome.State(2), TLineState::NotAnswered);
    EXPECT_EQ(run.page.cancels, std::vector<std::size_t>{0});
    EXPECT_TRUE(run.page.pending.empty());
    auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "4 of 6 pairs got no answer within 30 s and were cancelled: the server may have "
              "done them.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 4 lines not answered, to send them with Relate. The "
              "server may have done the 4 pairs not answered: check them there before sending "
              "them again. OK leaves the list as it is. Show Details lists the 4 lines.");
    EXPECT_EQ(Narrow(report->detailedText), "3;3\n4;4\n5;5\n6;6");

    // The page gone (renderer crash, navigation): its error, and the same report.
    TRun gone;
    gone.page.answersPerWait = 0;
    gone.page.answerOnRun = 2;
    gone.page.goneError = std::make_exception_ptr(std::runtime_error("gone"));
    outcome = gone.Go(list);
    EXPECT_TRUE(outcome.failure);
    EXPECT_FALSE(outcome.failedLine);
    EXPECT_EQ(outcome.State(5), TLineState::NotAnswered);
}

// With every request in flight and no answer coming, the run stops and says why.
TEST(RunBulkRelateTest, AServerThatStopsAnsweringStopsTheRun) {
    TRecordingList list(Numbered(10));
    TRun run;
    run.page.answersPerWait = 0;
    const auto outcome = run.Go(list, Limits(4, 4, 4));
    EXPECT_FALSE(outcome.failure);
    EXPECT_TRUE(outcome.Stopped());
    EXPECT_EQ(run.page.scripts.size(), 4u);
    EXPECT_EQ(outcome.State(3), TLineState::NotAnswered);
    EXPECT_EQ(outcome.State(4), TLineState::NotSent);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 1: the server stopped answering.\n"
              "6 of 10 pairs were not sent.\n"
              "4 pairs got no answer within 30 s and were cancelled: the server may have done "
              "them.");
    // Silence was counted from the last send: 30 s, not more.
    EXPECT_EQ(run.page.clock.now - run.page.sentAt.back(), std::chrono::seconds(30));
    EXPECT_EQ(Narrow(report->detailedText), "1;1\n2;2\n3;3\n4;4\n5;5\n6;6\n7;7\n8;8\n9;9\n10;10");
}

TEST(RunBulkRelateTest, ALostEvaluationCountsItsStatementsAsNotAnswered) {
    TRecordingList list(Numbered(4));
    TRun run;
    run.page.failAtScript = 2;
    run.page.lose = true;
    run.page.goneError = std::make_exception_ptr(std::runtime_error("gone"));
    const auto outcome = run.Go(list);
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(run.bar.Value(), 1u);
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    for (TLineCount i : {1, 2, 3}) EXPECT_EQ(outcome.State(i), TLineState::NotAnswered) << i;
}

// A stop mid-run keeps every line not done, in order: pairs and the text between them alike.
TEST(RunBulkRelateTest, AStopKeepsEveryUndoneLineInOrder) {
    std::vector<std::u16string> lines = Numbered(3000);
    for (std::size_t i = 0; i < lines.size(); i += 100) lines[i] = u"# part " + lines[i];
    TRecordingList list(lines);
    TRun run;
    run.page.answersPerWait = 20;
    run.page.stopAtWait = 20;
    const auto outcome = run.Go(list);
    ASSERT_EQ(outcome.stopReason, TStopReason::User);
    std::vector<TLineCount> undone;
    for (TLineCount i = 0; i < 3000; ++i)
        if (outcome.State(i) != TLineState::Accepted &&
            !(outcome.State(i) == TLineState::Skipped && i < run.page.lines.back()))
            undone.push_back(i);
    ASSERT_GT(undone.size(), 2000u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    std::vector<TLineCount> kept;
    for (TLineCount i : report->listedLines)
        if (outcome.State(i) != TLineState::Skipped) kept.push_back(i);
    std::vector<TLineCount> expected;
    for (TLineCount i : undone)
        if (outcome.State(i) != TLineState::Skipped) expected.push_back(i);
    EXPECT_EQ(kept, expected);
    // Every comment after the last line read is kept with the pairs around it.
    for (TLineCount i = 0; i < 3000; i += 100)
        if (i > run.page.lines.back()) {
            EXPECT_NE(std::find(report->listedLines.begin(), report->listedLines.end(), i),
                      report->listedLines.end())
                << i;
        }
}

// A page that goes during the run gives the run's own report: where it stopped and why, the
// requests under way and the lines not sent; no error, no wait claimed.
TEST(RunBulkRelateTest, APageThatGoesStopsTheRunWithItsOwnReport) {
    TRecordingList list(Numbered(2000));
    TRun run;
    struct TGoingPage : TFakePage {
        TWait Wait(std::chrono::milliseconds most) override {
            TWait wait = TFakePage::Wait(most);
            if (waits >= 3) {
                wait.answers.clear();
                wait.over = true;
                wait.pageGone = u"the page in the browser pane stopped working";
            }
            return wait;
        }
    };
    TGoingPage page;
    page.answersPerWait = 10;
    TRunLimits limits;
    limits.clock = &page.clock;
    const auto outcome = RunBulkRelate(
        list, [] { return std::u16string(u"https://host/"); }, [] { return TRelateMode::Relate; },
        run.bar, page, limits);
    EXPECT_EQ(outcome.stopReason, TStopReason::PageGone);
    EXPECT_FALSE(outcome.failure);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    const std::string text = Narrow(report->text);
    EXPECT_TRUE(text.starts_with("Stopped at line ")) << text;
    EXPECT_NE(text.find(": the page in the browser pane stopped working.\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" pairs were not sent.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" pairs were under way: the server may have done them."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("30 s"), std::string::npos) << text;
}

TEST(RunBulkRelateTest, ZeroLines) {
    TRecordingList list({});
    TRun run;
    const auto outcome = run.Go(list);
    EXPECT_TRUE(run.page.scripts.empty());
    EXPECT_TRUE(list.linesRead.empty());
    EXPECT_EQ(run.bar.Max(), 0u);
    EXPECT_EQ(run.bar.Value(), 0u);
    EXPECT_EQ(run.bar.Fill(), 0.0);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

}  // namespace
}  // namespace varnock
