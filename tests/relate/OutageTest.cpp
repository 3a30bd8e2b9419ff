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
    // Nothing reached the server during it: no line was done twice, and nothing to report.
    EXPECT_EQ(outcome.sentAgainUnanswered, 0u);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

// An outage that begins with an error among the server's last answers: nothing was cut off.
TEST(OutageTest, AnErrorJustBeforeAnOutageIsPartOfIt) {
    TRecordingList list(Numbered(300));
    TRun run;
    run.page.answersPerWait = 5;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return attempt == 1 && (line == 100 || line >= 106) ? Busy(0, "error") : kOk;
    };
    const auto outcome = run.Go(list);
    for (TLineCount i = 0; i < 300; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted) << i;
    EXPECT_EQ(outcome.sentAgainUnanswered, 0u);
    EXPECT_FALSE(RunReportOf(outcome, list));
}

// A network error now and then among answers is an answer cut off: the line goes again, and
// the report says the server may have done it twice.
TEST(OutageTest, AnswersCutOffNowAndThenAreCounted) {
    TRecordingList list(Numbered(300));
    TRun run;
    run.page.answersPerWait = 5;
    run.page.statusOf = [](TLineCount line, unsigned attempt) {
        return line % 10 == 9 && attempt == 1 ? Busy(0, "error") : kOk;
    };
    const auto outcome = run.Go(list);
    for (TLineCount i = 0; i < 300; ++i) ASSERT_EQ(outcome.State(i), TLineState::Accepted) << i;
    EXPECT_EQ(outcome.sentAgainUnanswered, 30u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "30 of 300 pairs were sent again after a try of theirs got no answer: the server "
              "may have done them twice.");
    // Nothing to keep: every line was done.
    EXPECT_EQ(Narrow(report->nextStep), "OK leaves the list as it is.");
    EXPECT_TRUE(report->listedLines.empty());
    // Nine answers in ten get through: the server can be reached.
    for (const auto& shown : run.bar.log)
        EXPECT_EQ(shown.find("cannot be reached"), std::string::npos) << shown;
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
    // The last word of the outage; every status before it, from the first count on, is its.
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& entry) {
                          return entry.starts_with("Server cannot be reached");
                      }).base();
    ASSERT_NE(last, log.end());
    for (auto entry = four; entry != last; ++entry)
        EXPECT_FALSE(entry->starts_with("resending") || entry->starts_with("pace")) << *entry;
    EXPECT_FALSE(std::holds_alternative<TUnreachable>(run.bar.Status()));
}

}  // namespace
}  // namespace varnock
