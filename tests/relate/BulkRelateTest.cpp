#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <thread>

#include "BulkRelate.h"

namespace varnock {
namespace {

// A list that records how often it is asked for what.
class TRecordingList : public TLineSource {
public:
    explicit TRecordingList(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

    TLineCount LineCount() const override {
        ++countReads;
        return lines_.size();
    }
    std::u16string Line(TLineCount index) const override {
        linesRead.push_back(index);
        return lines_.at(index);
    }

    mutable int countReads = 0;
    mutable std::vector<TLineCount> linesRead;

private:
    std::vector<std::u16string> lines_;
};

// Records every bar operation, in order, on top of the real bar counts.
class TRecordingBar : public TProgressCounts {
public:
    void SetMax(TLineCount max) override {
        log.push_back("max " + std::to_string(max));
        TProgressCounts::SetMax(max);
    }
    void SetValue(TLineCount value) override {
        log.push_back("value " + std::to_string(value));
        TProgressCounts::SetValue(value);
    }
    void SetWaiting(TLineCount answers) override {
        log.push_back("waiting " + std::to_string(answers));
        TProgressCounts::SetWaiting(answers);
    }
    std::vector<std::string> log;
};

// A page that runs statements in order and answers them a few per wait, with the status
// that statusOf gives each line.
class TFakePage : public TPageRunner {
public:
    TBatch Run(std::span<const TStatement> statements) override {
        batches.push_back(statements.size());
        if (perStatement.count() != 0)
            std::this_thread::sleep_for(perStatement * statements.size());
        TBatch batch;
        for (const auto& statement : statements) {
            if (failAtScript != 0 && scripts.size() + 1 == failAtScript) {
                batch.error = std::make_exception_ptr(std::runtime_error("refused call"));
                scripts.emplace_back(statement.script);
                batch.lost = lose;
                return batch;
            }
            scripts.emplace_back(statement.script);
            lines.push_back(statement.line);
            ++batch.ran;
            pending.push_back(statement.line);
            maxPending = std::max(maxPending, pending.size());
            if (stopAfter != 0 && scripts.size() == stopAfter) stop = true;
        }
        batch.answers = Answer(answerOnRun);
        return batch;
    }

    TWait Wait() override {
        ++waits;
        TWait wait;
        wait.answers = Answer(answersPerWait);
        if (wait.answers.empty() && quietOver) {
            wait.over = true;
            wait.error = goneError;
        }
        return wait;
    }

    bool StopRequested() const override { return stop; }

    std::vector<TAnswer> Answer(std::size_t n) {
        std::vector<TAnswer> answers;
        while (n-- > 0 && !pending.empty()) {
            const TLineCount line = pending.front();
            pending.pop_front();
            answers.push_back(statusOf ? statusOf(line) : TAnswer{line, 200, u"OK", u""});
        }
        return answers;
    }

    std::vector<std::u16string> scripts;
    std::vector<TLineCount> lines;
    std::vector<std::size_t> batches;
    std::deque<TLineCount> pending;
    std::size_t maxPending = 0;
    std::size_t answerOnRun = 0;
    std::size_t answersPerWait = 1000;
    std::size_t failAtScript = 0;
    std::size_t stopAfter = 0;
    bool lose = false;
    bool stop = false;
    bool quietOver = false;
    std::exception_ptr goneError;
    int waits = 0;
    std::function<TAnswer(TLineCount)> statusOf;
    // How long the page takes for each statement.
    std::chrono::milliseconds perStatement{0};
};

// One statement per evaluation and one line per step: the run as it reads line by line.
constexpr TRunLimits kLineByLine{256, 1, 1};

struct TRun {
    std::u16string base = u"https://host/";
    TRelateMode mode = TRelateMode::Relate;
    int baseReads = 0;
    int modeReads = 0;
    TRecordingBar bar;
    TFakePage page;

    TRunOutcome Go(const TLineSource& list, const TRunLimits& limits = {}) {
        return RunBulkRelate(
            list,
            [this] {
                ++baseReads;
                return base;
            },
            [this] {
                ++modeReads;
                return mode;
            },
            bar, page, limits);
    }
};

std::u16string Script(std::u16string_view base, TRelateMode mode, TRelatePair pair) {
    return BuildRelateScript(BuildRelateUrl(base, mode, pair));
}

std::vector<std::u16string> Numbered(int n) {
    std::vector<std::u16string> lines;
    for (int i = 1; i <= n; ++i) {
        const auto k = std::to_string(i);
        lines.push_back(std::u16string(k.begin(), k.end()) + u";" +
                        std::u16string(k.begin(), k.end()));
    }
    return lines;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

TEST(RunBulkRelateTest, SendsPairLinesOnlyAndCountsEveryLine) {
    TRecordingList list({u"847;2582", u"abc", u"1;2;3", u"5;6"});
    TRun run;
    const auto outcome = run.Go(list, kLineByLine);

    EXPECT_EQ(run.page.scripts,
              (std::vector<std::u16string>{
                  Script(u"https://host/", TRelateMode::Relate, {u"847", u"2582"}),
                  Script(u"https://host/", TRelateMode::Relate, {u"5", u"6"})}));
    EXPECT_EQ(list.countReads, 2);
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2, 3}));
    EXPECT_EQ(run.bar.log,
              (std::vector<std::string>{"value 0", "max 4", "value 1", "value 2", "value 3",
                                        "value 4", "waiting 2", "waiting 0"}));
    EXPECT_EQ(run.bar.Value(), 4u);
    EXPECT_EQ(run.bar.Fill(), 1.0);
    EXPECT_EQ(run.bar.Waiting(), 0u);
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
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2}));
    EXPECT_EQ(run.bar.Value(), 2u);
    EXPECT_EQ(run.bar.Max(), 5u);
    EXPECT_EQ(outcome.linesDone, 2u);
    // The requests sent before it were waited for.
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    EXPECT_EQ(outcome.State(1), TLineState::Accepted);
    EXPECT_EQ(outcome.State(2), TLineState::Failed);
    EXPECT_EQ(outcome.State(3), TLineState::NotReached);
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
    run.page.statusOf = [](TLineCount line) {
        return line == 2 ? TAnswer{line, 404, u"Not Found", u""} : TAnswer{line, 200, u"OK", u""};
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
    for (TLineCount i : {6, 7, 8}) EXPECT_EQ(outcome.State(i), TLineState::NotReached) << i;

    // Only what came before the failing line is reported.
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "1 of 3 requests was not accepted by the server.\n"
              "1 line was skipped: not one term ID and one attribute ID.");
    EXPECT_EQ(Narrow(report->informativeText),
              "Line 3 (2;2): 404 Not Found\n\nLine 2 (junk): skipped");
    EXPECT_EQ(Narrow(report->detailedText), "junk\n2;2");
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
    EXPECT_NE(std::find(run.bar.log.begin(), run.bar.log.end(), "waiting 249"), run.bar.log.end());
    EXPECT_EQ(run.bar.log.back(), "waiting 0");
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
    EXPECT_EQ(Narrow(report->text), "Stopped at line 4 of 20.\n16 lines were not sent.");
    EXPECT_EQ(Narrow(report->informativeText).substr(0, 23), "Line 5 (5;5): not sent\n");
    EXPECT_EQ(Narrow(report->detailedText).substr(0, 12), "5;5\n6;6\n7;7\n");
}

TEST(RunBulkRelateTest, AnEndedWaitLeavesTheRestNotAnswered) {
    TRecordingList list(Numbered(6));
    TRun run;
    run.page.answersPerWait = 0;
    run.page.answerOnRun = 2;
    run.page.quietOver = true;
    auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.State(1), TLineState::Accepted);
    EXPECT_EQ(outcome.State(2), TLineState::NotAnswered);
    auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), "4 of 6 requests were not accepted by the server.");
    EXPECT_EQ(Narrow(report->detailedText), "3;3\n4;4\n5;5\n6;6");

    // The page gone (renderer crash, navigation): its error, and the same report.
    TRun gone;
    gone.page.answersPerWait = 0;
    gone.page.answerOnRun = 2;
    gone.page.quietOver = true;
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
    run.page.quietOver = true;
    const auto outcome = run.Go(list, TRunLimits{4, 4, 4});
    EXPECT_FALSE(outcome.failure);
    EXPECT_TRUE(outcome.Stopped());
    EXPECT_EQ(run.page.scripts.size(), 4u);
    EXPECT_EQ(outcome.State(3), TLineState::NotAnswered);
    EXPECT_EQ(outcome.State(4), TLineState::NotSent);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 4 of 10: the server stopped answering.\n"
              "4 of 4 requests were not accepted by the server.\n6 lines were not sent.");
    EXPECT_EQ(Narrow(report->detailedText), "1;1\n2;2\n3;3\n4;4\n5;5\n6;6\n7;7\n8;8\n9;9\n10;10");
}

TEST(RunBulkRelateTest, ALostEvaluationCountsItsStatementsAsNotAnswered) {
    TRecordingList list(Numbered(4));
    TRun run;
    run.page.failAtScript = 2;
    run.page.lose = true;
    run.page.quietOver = true;
    const auto outcome = run.Go(list);
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(run.bar.Value(), 1u);
    EXPECT_EQ(outcome.State(0), TLineState::Accepted);
    for (TLineCount i : {1, 2, 3}) EXPECT_EQ(outcome.State(i), TLineState::NotAnswered) << i;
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

TEST(ProgressCountsTest, BehavesAsABar) {
    TProgressCounts bar;
    EXPECT_EQ(bar.Min(), 0u);
    EXPECT_EQ(bar.Max(), 100u);
    EXPECT_EQ(bar.Value(), 0u);

    bar.SetValue(250);
    EXPECT_EQ(bar.Value(), 100u);  // held at Max
    bar.SetMax(40);
    EXPECT_EQ(bar.Value(), 40u);  // brought down with Max
    bar.SetValue(10);
    EXPECT_EQ(bar.Fill(), 0.25);
    bar.SetMax(0);
    EXPECT_EQ(bar.Value(), 0u);
    EXPECT_EQ(bar.Fill(), 0.25);  // no range: the fill keeps its size
}

// A float bar stops counting at 2^24 lines; these counts must stay exact.
TEST(ProgressCountsTest, ExactBeyondFloatPrecision) {
    TProgressCounts bar;
    const TLineCount big = (TLineCount(1) << 24) + 1;
    bar.SetMax(big + 1);
    bar.SetValue(big - 1);
    bar.SetValue(bar.Value() + 1);
    bar.SetValue(bar.Value() + 1);
    EXPECT_EQ(bar.Value(), big + 1);
}

}  // namespace
}  // namespace varnock
