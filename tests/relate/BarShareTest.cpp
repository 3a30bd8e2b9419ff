// What the bar shows of a run: the share of its pairs done, which never goes back and at the
// run's end is what the run got done, however it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

using TAnswerOf = std::function<TAnswer(TLineCount, unsigned)>;

struct TShareCase {
    const char* name;
    std::vector<std::u16string> lines;
    TAnswerOf answerOf;
    std::size_t answersPerWait = 1000;
    int stopAtWait = 0;
    std::size_t failAtScript = 0;
    // The bar at the end: pairs done of the list's pairs.
    TLineCount done = 0;
    TLineCount pairs = 0;
};

std::vector<std::u16string> WithEmptyLastLine(std::vector<std::u16string> lines) {
    lines.emplace_back();
    return lines;
}

class BarShareTest : public testing::TestWithParam<TShareCase> {};

TEST_P(BarShareTest, NeverGoesBackAndEndsAtTheShareDone) {
    const TShareCase& c = GetParam();
    TRecordingList list(c.lines);
    TRun run;
    if (c.answerOf) run.page.statusOf = c.answerOf;
    run.page.answersPerWait = c.answersPerWait;
    run.page.stopAtWait = c.stopAtWait;
    run.page.failAtScript = c.failAtScript;
    const auto outcome = run.Go(list);

    ASSERT_FALSE(run.bar.dones.empty());
    EXPECT_EQ(run.bar.dones.front(), 0u);
    EXPECT_TRUE(std::is_sorted(run.bar.dones.begin(), run.bar.dones.end()));
    EXPECT_EQ(run.bar.Done(), c.done);
    EXPECT_EQ(run.bar.Pairs(), c.pairs);
    // The same share as the lines' ends: those answered for good, not those sent, cancelled,
    // waiting to go again or not answered.
    TLineCount answered = 0;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        const TLineState state = outcome.State(i);
        answered += state == TLineState::Accepted || state == TLineState::Refused ||
                    state == TLineState::NotObserved;
    }
    EXPECT_EQ(answered, c.done);
    // Over: no time left, the bar's own text.
    EXPECT_EQ(run.bar.Text(), u"");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BarShareTest,
    testing::Values(
        TShareCase{.name = "everyLineAccepted", .lines = Numbered(20), .done = 20, .pairs = 20},
        // The run's start says "Relating 5 pairs": so does the bar.
        TShareCase{.name = "anEmptyLastLineCountsForNothing",
                   .lines = WithEmptyLastLine(Numbered(5)),
                   .done = 5,
                   .pairs = 5},
        TShareCase{.name = "otherTextCountsForNothing",
                   .lines = {u"1;1", u"abc", u"", u"2;2", u"1;2;3", u""},
                   .done = 2,
                   .pairs = 2},
        TShareCase{.name = "aLineRefusedForGoodIsDone",
                   .lines = Numbered(10),
                   .answerOf = [](TLineCount line,
                                  unsigned) { return line == 3 ? Busy(404, "Not Found") : kOk; },
                   .done = 10,
                   .pairs = 10},
        // 32 go at once, then 16 with each batch; 5 answers a wait. At the third wait the
        // stop comes: the 6 on their way are answered, the rest cancelled.
        TShareCase{.name = "stoppedWhileAnswersCome",
                   .lines = Numbered(200),
                   .answersPerWait = 5,
                   .stopAtWait = 3,
                   .done = 21,
                   .pairs = 200},
        // Line 4 waits 30 s to go again when the stop comes: sent, answered, not done.
        TShareCase{.name = "aLineWaitingToGoAgainAtTheStopIsNotDone",
                   .lines = Numbered(20),
                   .answerOf =
                       [](TLineCount line, unsigned attempt) {
                           return line == 3 && attempt == 1
                                      ? Busy(503, "Service Unavailable", u"30")
                                      : kOk;
                       },
                   .answersPerWait = 5,
                   .stopAtWait = 10,
                   .done = 19,
                   .pairs = 20},
        // The third statement throws: the two before it are done, nothing after.
        TShareCase{.name = "aFailingStatement",
                   .lines = Numbered(10),
                   .failAtScript = 3,
                   .done = 2,
                   .pairs = 10},
        // Not one answer before the wait for them ends: nothing done.
        TShareCase{.name = "answersThatNeverCome",
                   .lines = Numbered(5),
                   .answersPerWait = 0,
                   .done = 0,
                   .pairs = 5}),
    [](const testing::TestParamInfo<TShareCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
