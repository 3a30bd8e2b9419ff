#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <stdexcept>

#include "BulkRelate.h"
#include "Fakes.h"

namespace varnock {
namespace {

using testing::Narrow;
using testing::TFakeClock;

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
    void SetResending(TLineCount lines, std::chrono::seconds in) override {
        log.push_back("resending " + std::to_string(lines) + " in " + std::to_string(in.count()));
        TProgressCounts::SetResending(lines, in);
    }
    void SetPace(TLineCount requestsPerSecond) override {
        log.push_back("pace " + std::to_string(requestsPerSecond));
        TProgressCounts::SetPace(requestsPerSecond);
    }
    void SetUnreachable(std::optional<std::chrono::seconds> in) override {
        TProgressCounts::SetUnreachable(in);
        log.push_back(in ? Narrow(Text()) : "reachable");
    }
    std::vector<std::string> log;
};

// A page that runs statements in order and answers them a few per wait, with the answer
// that statusOf gives each line and try. Each wait lets `waitStep` pass on the clock.
class TFakePage : public TPageRunner {
public:
    TBatch Run(std::span<const TStatement> statements) override {
        batches.push_back(statements.size());
        clock.now += perStatement * statements.size();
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
            pending.push_back({statement.line, statement.attempt});
            sentAt.push_back(clock.now);
            attempts.push_back(statement.attempt);
            if (onSend) onSend(statement);
            maxPending = std::max(maxPending, pending.size());
            if (stopAfter != 0 && scripts.size() == stopAfter) stop = true;
        }
        batch.answers = Answer(answerOnRun);
        outstanding.push_back(pending.size());
        return batch;
    }

    TWait Wait() override {
        ++waits;
        clock.now += waitStep;
        if (stopAtWait != 0 && waits == stopAtWait) stop = true;
        TWait wait;
        wait.answers = std::move(stray);
        stray.clear();
        auto answers = Answer(answersPerWait);
        wait.answers.insert(wait.answers.end(), answers.begin(), answers.end());
        if (wait.answers.empty() && goneError) {
            wait.over = true;
            wait.error = goneError;
        }
        return wait;
    }

    bool StopRequested() const override { return stop; }

    std::vector<TAnswer> Answer(std::size_t n) {
        std::vector<TAnswer> answers;
        while (n-- > 0 && !pending.empty()) {
            const auto [line, attempt] = newestFirst ? pending.back() : pending.front();
            if (newestFirst)
                pending.pop_back();
            else
                pending.pop_front();
            TAnswer answer = statusOf ? statusOf(line, attempt)
                                      : TAnswer{.line = line, .status = 200, .statusText = u"OK"};
            answer.line = line;
            answer.attempt = attempt;
            answers.push_back(std::move(answer));
        }
        return answers;
    }

    std::vector<std::u16string> scripts;
    std::vector<TLineCount> lines;
    std::vector<std::size_t> batches;
    std::deque<std::pair<TLineCount, unsigned>> pending;
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    std::vector<unsigned> attempts;
    // Requests outstanding after each evaluation.
    std::vector<std::size_t> outstanding;
    // Answers the next wait brings before the due ones.
    std::vector<TAnswer> stray;
    std::size_t maxPending = 0;
    std::size_t answerOnRun = 0;
    std::size_t answersPerWait = 1000;
    std::size_t failAtScript = 0;
    std::size_t stopAfter = 0;
    bool lose = false;
    // Answers come back newest first, as from a server that answers out of order.
    bool newestFirst = false;
    bool stop = false;
    int stopAtWait = 0;
    std::exception_ptr goneError;
    int waits = 0;
    std::function<TAnswer(TLineCount, unsigned)> statusOf;
    std::function<void(const TStatement&)> onSend;
    // How long the page takes for each statement, and each wait.
    std::chrono::milliseconds perStatement{0};
    std::chrono::milliseconds waitStep{10};
    TFakeClock clock;
};

// One statement per evaluation and one line per step: the run as it reads line by line.
constexpr TRunLimits kLineByLine{256, 1, 1};

TRunLimits Limits(std::size_t inFlight, std::size_t batch = 256, TLineCount lines = 4096) {
    return TRunLimits{inFlight, batch, lines};
}

struct TRun {
    std::u16string base = u"https://host/";
    TRelateMode mode = TRelateMode::Relate;
    int baseReads = 0;
    int modeReads = 0;
    TRecordingBar bar;
    TFakePage page;

    TRunOutcome Go(const TLineSource& list, TRunLimits limits = {}) {
        limits.clock = &page.clock;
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
    for (TLineCount i : {6, 7, 8}) EXPECT_EQ(outcome.State(i), TLineState::NotReached) << i;

    // The failing line and those after it are not sent: keeping the listed lines loses none.
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "1 of 3 requests was not accepted by the server.\n"
              "4 lines were not sent.\n"
              "1 line was skipped: not one term ID and one attribute ID.");
    EXPECT_EQ(Narrow(report->informativeText),
              "Line 3 (2;2): 404 Not Found\nLine 6 (4;4): not sent\nLine 7 (5;5): not sent\n"
              "Line 8 (x): not sent\nLine 9 (6;6): not sent\n\nLine 2 (junk): skipped");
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
    EXPECT_EQ(Narrow(report->text), "Stopped at line 5 of 20.\n16 lines were not sent.");
    EXPECT_EQ(Narrow(report->informativeText).substr(0, 23), "Line 5 (5;5): not sent\n");
    EXPECT_EQ(Narrow(report->detailedText).substr(0, 12), "5;5\n6;6\n7;7\n");
}

TEST(RunBulkRelateTest, AnEndedWaitLeavesTheRestNotAnswered) {
    TRecordingList list(Numbered(6));
    TRun run;
    run.page.answersPerWait = 0;
    run.page.answerOnRun = 2;
    auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.State(1), TLineState::Accepted);
    EXPECT_EQ(outcome.State(2), TLineState::NotAnswered);
    auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "4 requests got no answer within 30 s: the server may still have done them.");
    EXPECT_EQ(Narrow(report->informativeText).substr(0, 33), "Line 3 (3;3): no answer within 30");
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
              "Stopped at line 1 of 10: the server stopped answering.\n"
              "4 requests got no answer within 30 s: the server may still have done them.\n"
              "6 lines were not sent.");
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

TAnswer Busy(int status, const char* text, std::u16string retryAfter = {}) {
    return {.status = status,
            .statusText = std::u16string(text, text + std::strlen(text)),
            .retryAfter = std::move(retryAfter)};
}

const TAnswer kOk{.status = 200, .statusText = u"OK"};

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
    EXPECT_NE(std::find(run.bar.log.begin(), run.bar.log.end(), "resending 1 in 1"),
              run.bar.log.end());
    EXPECT_NE(std::find(run.bar.log.begin(), run.bar.log.end(), "resending 0 in 0"),
              run.bar.log.end());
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
                   "Unauthorized). Log in inside the pane and press Relate to send the rest."},
        TLoginCase{"redirectedToLogin",
                   {.status = 200,
                    .statusText = u"OK",
                    .redirectedTo = u"http://host/login",
                    .requested = u"https://host//term/object/unrelateObject.spg"},
                   TRelateMode::Unrelate,
                   "Stopped at line 6 of 20: the server asked for a login again (redirected to "
                   "http://host/login). Log in inside the pane and press Unrelate to send the "
                   "rest."}),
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
    EXPECT_NE(Narrow(report->text).find(" of 5000: the server cannot be reached.\n"),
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

// A limiter as nginx's limit_req has it, on the fake clock: `rate` a second with room for
// `burst` more at once; what does not fit is refused with `status`, and reaches no server.
struct TLimiter {
    double rate;
    double burst;
    int status;
    double excess = 0;
    std::chrono::steady_clock::time_point last{};
    std::size_t refused = 0;

    bool Admit(std::chrono::steady_clock::time_point now) {
        excess = std::max(0.0, excess - rate * std::chrono::duration<double>(now - last).count());
        last = now;
        if (excess + 1 > burst + 1) {
            ++refused;
            return false;
        }
        excess += 1;
        return true;
    }
};

struct TLimitCase {
    const char* name;
    double rate;
    int status;
    const char* statusText;
    const char16_t* retryAfter = u"";
    // Times the floor the run may take: each Retry-After costs its pause.
    double slack = 1.2;
};

class RateLimitTest : public ::testing::TestWithParam<TLimitCase> {};

// The run slows to the rate the limiter allows: every line is held, few requests are refused,
// and the run takes little longer than the rate allows; the bar says what it sends at.
TEST_P(RateLimitTest, TheRunFollowsTheRate) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(1000));
    TRun run;
    TLimiter limiter{c.rate, 20, c.status};
    run.page.statusOf = [&](TLineCount, unsigned) {
        return limiter.Admit(run.page.clock.now) ? kOk : Busy(c.status, c.statusText, c.retryAfter);
    };
    const auto outcome = run.Go(list);
    for (TLineCount i = 0; i < 1000; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted) << i;
    EXPECT_FALSE(RunReportOf(outcome, list));
    EXPECT_LE(limiter.refused, 100u);
    const double took =
        std::chrono::duration<double>(run.page.clock.now - TFakeClock::TTimePoint{}).count();
    const double floor = (1000 - 20) / c.rate;
    EXPECT_LE(took, c.slack * floor) << limiter.refused << " refused";
    const auto pace =
        std::find_if(run.bar.log.begin(), run.bar.log.end(),
                     [](const std::string& e) { return e.starts_with("pace ") && e != "pace 0"; });
    ASSERT_NE(pace, run.bar.log.end());
    EXPECT_EQ(run.bar.log.back(), "waiting 0");
}

INSTANTIATE_TEST_SUITE_P(Limits, RateLimitTest,
                         ::testing::Values(TLimitCase{"at20", 20, 503, "Service Unavailable"},
                                           TLimitCase{"at100", 100, 503, "Service Unavailable"},
                                           TLimitCase{"at50TooMany", 50, 429, "Too Many Requests"},
                                           TLimitCase{"at40RetryAfter", 40, 429,
                                                      "Too Many Requests", u"1", 1.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A busy server that turns away one request in `every` whatever the rate: slowing down does
// not help, so the run does not slow down and down.
TEST(RateLimitTest, RefusalsThatDoNotFollowTheRateDoNotSlowTheRun) {
    // Before, the run took 114 s, 444 s and 1,085 s: each refusal slowed it again.
    for (const auto& [every, most] : {std::pair{50u, 40.0}, {20u, 60.0}, {10u, 300.0}}) {
        TRecordingList list(Numbered(2000));
        TRun run;
        unsigned requests = 0;
        run.page.statusOf = [&](TLineCount, unsigned) {
            return ++requests % every ? kOk : Busy(503, "Service Unavailable");
        };
        const auto outcome = run.Go(list);
        for (TLineCount i = 0; i < 2000; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted);
        EXPECT_EQ(requests, 2000 + requests / every) << every;  // each refused one sent again
        const double took =
            std::chrono::duration<double>(run.page.clock.now - TFakeClock::TTimePoint{}).count();
        EXPECT_LT(took, most) << every;
    }
}

// A fast server never throttles: no rate, no pause, batches as big as before.
TEST(RateLimitTest, AServerThatNeverThrottlesSetsNoPace) {
    TRecordingList list(Numbered(3000));
    TRun run;
    run.Go(list);
    for (const auto& entry : run.bar.log) EXPECT_FALSE(entry.starts_with("pace")) << entry;
    EXPECT_EQ(*std::max_element(run.page.batches.begin(), run.page.batches.end()), 256u);
    EXPECT_LT(run.page.clock.now - TFakeClock::TTimePoint{}, milliseconds(300));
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
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptsNothingTest,
    ::testing::Values(
        TThrottledCase{"busy", Busy(503, "Service Unavailable", u"1"),
                       "Stopped at line 1 of 3: the server accepted nothing for 30 s (503 "
                       "Service Unavailable).\n3 lines were waiting to be sent again."},
        TThrottledCase{"busyNoRetryAfter", Busy(503, "Service Unavailable"),
                       "Stopped at line 1 of 3: the server accepted nothing for 30 s (503 "
                       "Service Unavailable).\n3 lines were waiting to be sent again."},
        TThrottledCase{"tooMany", Busy(429, "Too Many Requests", u"2"),
                       "Stopped at line 1 of 3: the server accepted nothing for 30 s (429 Too "
                       "Many Requests).\n3 lines were waiting to be sent again."},
        TThrottledCase{"retryAfterAsADate", Busy(503, "", u"Mon, 21 Dec 2026 00:00:20 GMT"),
                       "Stopped at line 1 of 3: the server accepted nothing for 30 s (503).\n"
                       "3 lines were waiting to be sent again."}),
    [](const auto& info) { return std::string(info.param.name); });

// Network errors from `from` for `length`: the server stopped listening.
struct TOutage {
    std::chrono::steady_clock::time_point from;
    std::chrono::milliseconds length;
    bool Now(std::chrono::steady_clock::time_point now) const {
        return now >= from && now < from + length;
    }
};

// An outage of 10 s: one probe at a time, 1 s, 2 s, 4 s apart and so on, and every line held
// in the end.
TEST(OutageTest, IsProbedNotFlooded) {
    TRecordingList list(Numbered(2000));
    TRun run;
    run.page.answersPerWait = 30;
    run.page.clock.random = 0.5;
    const TOutage outage{TFakeClock::TTimePoint{} + milliseconds(200), seconds(10)};
    std::size_t outstandingAtStart = 0;
    std::vector<std::chrono::steady_clock::time_point> tried;
    run.page.onSend = [&](const TStatement&) {
        if (outage.Now(run.page.clock.now)) tried.push_back(run.page.clock.now);
        if (run.page.clock.now < outage.from) outstandingAtStart = run.page.pending.size();
    };
    run.page.statusOf = [&](TLineCount, unsigned) {
        return outage.Now(run.page.clock.now) ? Busy(0, "error") : kOk;
    };
    const auto outcome = run.Go(list);
    for (TLineCount i = 0; i < 2000; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted) << i;
    EXPECT_GT(outstandingAtStart, 0u);
    // Probes only, after the first network error: about 1, 3 and 7 s into it.
    ASSERT_GE(tried.size(), 3u);
    ASSERT_LE(tried.size(), 5u);
    for (std::size_t k = 1; k < tried.size(); ++k) EXPECT_GT(tried[k] - tried[k - 1], seconds(1));
    EXPECT_LT(run.page.clock.now - outage.from, seconds(25));
}

// During an outage the bar says so, counting down to the next probe, and never "busy".
TEST(OutageTest, TheBarSaysTheServerCannotBeReached) {
    TRecordingList list(Numbered(300));
    TRun run;
    run.page.answersPerWait = 30;
    const TOutage outage{TFakeClock::TTimePoint{} + milliseconds(50), seconds(10)};
    run.page.statusOf = [&](TLineCount, unsigned) {
        return outage.Now(run.page.clock.now) ? Busy(0, "error") : kOk;
    };
    const auto outcome = run.Go(list);
    EXPECT_FALSE(outcome.Stopped());
    const auto& log = run.bar.log;
    const auto at = [&](const std::string& text) {
        return std::find(log.begin(), log.end(), text);
    };
    const auto four = at("Server cannot be reached: trying again in 4 s");
    ASSERT_NE(four, log.end());
    const auto one = std::find(four, log.end(), "Server cannot be reached: trying again in 1 s");
    EXPECT_NE(one, log.end());  // counted down
    const auto back = at("reachable");
    ASSERT_NE(back, log.end());
    for (auto entry = four; entry != back; ++entry)
        EXPECT_FALSE(entry->starts_with("resending") && *entry != "resending 0 in 0") << *entry;
    EXPECT_FALSE(run.bar.Unreachable());
}

struct TRefusalCase {
    const char* name;
    TAnswer answer;
    const char* because;
};

class RefusalsInARowTest : public ::testing::TestWithParam<TRefusalCase> {};

// A server that refuses every line stops the run early; the rest is kept.
TEST_P(RefusalsInARowTest, StopTheRun) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(1000));
    TRun run;
    run.page.answersPerWait = 5;
    run.page.statusOf = [&](TLineCount line, unsigned) { return line < 3 ? kOk : c.answer; };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::Refusing);
    EXPECT_LT(run.page.lines.size(), 200u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    TLineCount undone = 0;
    while (outcome.State(undone) == TLineState::Accepted ||
           outcome.State(undone) == TLineState::Refused)
        ++undone;
    const std::string first = "Stopped at line " + std::to_string(undone + 1) +
                              " of 1000: the server refused 50 requests in a row (" + c.because +
                              ").";
    EXPECT_EQ(Narrow(report->text).substr(0, first.size()), first);
    EXPECT_EQ(report->listedLines.size(), 997u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalsInARowTest,
    ::testing::Values(TRefusalCase{"notFound", Busy(404, "Not Found"), "404 Not Found"},
                      TRefusalCase{"forbidden", Busy(403, "Forbidden"), "403 Forbidden"},
                      TRefusalCase{"badRequest", Busy(400, ""), "400"},
                      TRefusalCase{"notAllowed", Busy(405, "Method Not Allowed"),
                                   "405 Method Not Allowed"},
                      TRefusalCase{"gone", Busy(410, "Gone"), "410 Gone"},
                      TRefusalCase{"serverError", Busy(500, "Internal Server Error"),
                                   "500 Internal Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals now and then, or of differing statuses, or of statuses that may pass, go on.
TEST(RefusalsInARowTest, OthersDoNotStopTheRun) {
    const std::function<TAnswer(TLineCount, unsigned)> cases[] = {
        [](TLineCount line, unsigned) { return line == 40 ? Busy(404, "Not Found") : kOk; },
        [](TLineCount line, unsigned) { return line % 50 == 49 ? kOk : Busy(404, "Not Found"); },
        [](TLineCount line, unsigned) {
            return line % 2 ? Busy(404, "Not Found") : Busy(403, "Forbidden");
        },
        [](TLineCount, unsigned) { return Busy(409, "Conflict"); },
        [](TLineCount, unsigned attempt) { return attempt == 1 ? Busy(500, "", u"0") : kOk; },
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        TRecordingList list(Numbered(300));
        TRun run;
        run.page.answersPerWait = 5;
        run.page.statusOf = cases[k];
        const auto outcome = run.Go(list);
        EXPECT_FALSE(outcome.Stopped()) << k;
        EXPECT_EQ(run.bar.Value(), 300u) << k;
    }
}

struct TStopKindCase {
    const char* name;
    TStopReason reason;
    std::function<void(TFakePage&)> setUp;
};

class StopLineTest : public ::testing::TestWithParam<TStopKindCase> {};

// In every kind of stop N is the first line left undone, and the counts tell the lines that
// never went from those that waited to go again.
TEST_P(StopLineTest, IsTheFirstLineLeftUndone) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(400));
    TRun run;
    run.page.answersPerWait = 3;
    run.page.newestFirst = true;
    c.setUp(run.page);
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, c.reason);
    std::optional<TLineCount> undone;
    TLineCount notSent = 0, waiting = 0;
    for (TLineCount i = 0; i < 400; ++i) {
        const TLineState state = outcome.State(i);
        const bool lost = c.reason == TStopReason::LoginLost && state == TLineState::Refused &&
                          Narrow(outcome.Reason(i)).starts_with("401");
        if (!undone && (state == TLineState::NotSent || state == TLineState::Waiting ||
                        state == TLineState::NotAnswered || lost))
            undone = i;
        notSent += state == TLineState::NotSent;
        waiting += state == TLineState::Waiting;
    }
    ASSERT_TRUE(undone);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    const std::string text = Narrow(report->text);
    EXPECT_EQ(text.substr(0, text.find(" of 400")),
              "Stopped at line " + std::to_string(*undone + 1));
    const auto has = [&](const std::string& sentence) {
        return text.find(sentence) != std::string::npos;
    };
    if (notSent > 1) {
        EXPECT_TRUE(has("\n" + std::to_string(notSent) + " lines were not sent.")) << text;
    }
    if (waiting > 1) {
        EXPECT_TRUE(has("\n" + std::to_string(waiting) + " lines were waiting to be sent again."))
            << text;
    }
    if (waiting == 0) {
        EXPECT_FALSE(has("waiting to be sent again")) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StopLineTest,
    ::testing::Values(
        TStopKindCase{"user", TStopReason::User,
                      [](TFakePage& page) {
                          page.stopAtWait = 40;
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              return line % 7 == 3 && attempt == 1 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }},
        TStopKindCase{"unreachable", TStopReason::Unreachable,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount, unsigned) {
                              return page.clock.now > TFakeClock::TTimePoint{} + milliseconds(100)
                                         ? Busy(0, "error")
                                         : kOk;
                          };
                      }},
        TStopKindCase{"quiet", TStopReason::ServerQuiet,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount line, unsigned) {
                              if (page.clock.now > TFakeClock::TTimePoint{} + milliseconds(100))
                                  page.answersPerWait = 0;
                              return line % 5 == 1 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }},
        TStopKindCase{"throttled", TStopReason::Throttled,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount, unsigned) {
                              return page.clock.now > TFakeClock::TTimePoint{} + milliseconds(50)
                                         ? Busy(429, "Too Many Requests")
                                         : kOk;
                          };
                      }},
        TStopKindCase{"refusing", TStopReason::Refusing,
                      [](TFakePage& page) {
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              if (line < 60)
                                  return attempt == 1 && line % 3 == 0 ? Busy(503, "") : kOk;
                              return Busy(404, "Not Found");
                          };
                      }},
        TStopKindCase{"loginLost", TStopReason::LoginLost,
                      [](TFakePage& page) {
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              if (line >= 90) return Busy(401, "Unauthorized");
                              return attempt == 1 && line % 4 == 0 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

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
        if (i > run.page.lines.back())
            EXPECT_NE(std::find(report->listedLines.begin(), report->listedLines.end(), i),
                      report->listedLines.end())
                << i;
}

// A page that goes during the run gives the run's own report: where it stopped and why, the
// requests under way and the lines not sent; no error, no wait claimed.
TEST(RunBulkRelateTest, APageThatGoesStopsTheRunWithItsOwnReport) {
    TRecordingList list(Numbered(2000));
    TRun run;
    struct TGoingPage : TFakePage {
        TWait Wait() override {
            TWait wait = TFakePage::Wait();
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
    EXPECT_NE(text.find(" requests were under way: the server may have done them.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" lines were not sent."), std::string::npos) << text;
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
