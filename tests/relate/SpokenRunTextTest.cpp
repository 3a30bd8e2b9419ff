#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "RunOutcome.h"

namespace varnock {
namespace {

using fakes::Narrow;

// The start counts what the action button counts, the pairs to send, and says once that the
// keys wait.
TEST(SpokenRunTextTest, Start) {
    EXPECT_EQ(Narrow(RunStartText(TRelateMode::Relate, 2000)),
              "Relating 2,000 pairs. Typing waits until the run ends; Escape stops it.");
    EXPECT_EQ(Narrow(RunStartText(TRelateMode::Unrelate, 1)),
              "Unrelating 1 pair. Typing waits until the run ends; Escape stops it.");
    EXPECT_EQ(Narrow(RunStartText(TRelateMode::Relate, 0)),
              "Relating 0 pairs. Typing waits until the run ends; Escape stops it.");
}

// Alt+M during a run says why the mode stays.
TEST(SpokenRunTextTest, ModeKept) {
    EXPECT_EQ(Narrow(ModeKeptText()), "The mode can change when the run has ended.");
}

// Only accepted pair lines count: empty lines are in the list but were not sent.
TEST(SpokenRunTextTest, AllAcceptedCountsTheAcceptedLines) {
    const std::pair<std::vector<TLineState>, const char*> cases[] = {
        {{TLineState::Accepted, TLineState::Accepted}, "All 2 pairs accepted"},
        {{TLineState::Accepted, TLineState::Empty, TLineState::Accepted}, "All 2 pairs accepted"},
        {{TLineState::Empty, TLineState::Accepted}, "1 pair accepted"},
        {{TLineState::Empty}, "No line had a pair to send"},
        {{}, "No line had a pair to send"},
    };
    for (const auto& [states, text] : cases) {
        TRunOutcome outcome(states.size());
        for (TLineCount i = 0; i < states.size(); ++i) outcome.SetState(i, states[i]);
        EXPECT_EQ(Narrow(AllAcceptedText(outcome)), text);
    }
    TRunOutcome many(2000);
    for (TLineCount i = 0; i < 2000; ++i) many.SetState(i, TLineState::Accepted);
    EXPECT_EQ(Narrow(AllAcceptedText(many)), "All 2,000 pairs accepted");
}

}  // namespace
}  // namespace varnock
