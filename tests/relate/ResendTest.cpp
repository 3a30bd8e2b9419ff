#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "FakePage.h"
#include "Fakes.h"
#include "Resend.h"

namespace varnock {
namespace {

// Lines refused for now, sent again: after how long, with what reason when they run out of
// tries, and the run that does it.
using fakes::Busy;
using fakes::kOk;
using fakes::Limits;
using fakes::Narrow;
using fakes::Numbered;
using fakes::TFakeClock;
using fakes::TFakePage;
using fakes::TRecordingList;
using fakes::TRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ResendTest, BackoffDoublesWithUpToAQuarterMore) {
    struct TCase {
        unsigned tries;
        double random;
        long long ms;
    };
    const TCase cases[] = {
        {1, 0.0, 1000}, {2, 0.0, 2000},   {3, 0.0, 4000}, {4, 0.0, 8000},
        {1, 0.5, 1125}, {4, 0.999, 9998}, {2, 1.0, 2500}, {3, 0.25, 4250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackoffOf(c.tries, c.random).count(), c.ms) << c.tries << " " << c.random;
}

TEST(ResendTest, ReasonAfterTriesNamesTriesAndLongWaits) {
    EXPECT_EQ(Narrow(ReasonAfterTries(u"404 Not Found", 1)), "404 Not Found");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"503 Service Unavailable", 5)),
              "503 Service Unavailable (5 tries)");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"429", 1, std::chrono::seconds(120))),
              "429 (retry after 120 s)");
    EXPECT_EQ(Narrow(ReasonAfterTries(u"503", 2, std::chrono::seconds(61))),
              "503 (2 tries, retry after 61 s)");
}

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
    const auto resending = std::find(run.bar.log.begin(), run.bar.log.end(), "resending 1 in 1");
    EXPECT_NE(resending, run.bar.log.end());
    EXPECT_NE(std::find(resending, run.bar.log.end(), "no status"), run.bar.log.end());
    EXPECT_EQ(run.bar.Text(), u"");
}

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
    EXPECT_NE(Narrow(report->text).find(": the server cannot be reached.\n"), std::string::npos);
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
              "Stopped at line 2.\n2 of 5 pairs were waiting to be sent again.");
    EXPECT_EQ(report->listedLines, (std::vector<TLineCount>{1, 3}));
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

}  // namespace
}  // namespace varnock
