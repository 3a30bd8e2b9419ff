#include <gtest/gtest.h>

#include "AnswerWindow.h"

namespace varnock {
namespace {

// A window of the last answers forgets the oldest beyond its size, counts for what each
// answer was; one without a size keeps every answer since it was cleared.
TEST(AnswerWindowTest, CountsTheLastAnswers) {
    const struct {
        std::size_t most;
        std::size_t answers, turnedAway, tooFast;
    } cases[] = {{3, 3, 2, 1}, {0, 5, 3, 1}, {10, 5, 3, 1}};
    for (const auto& c : cases) {
        TAnswerWindow window(c.most);
        for (TPace pace :
             {TPace::Throttled, TPace::Served, TPace::TooFast, TPace::Served, TPace::Throttled})
            window.Add(pace);
        EXPECT_EQ(window.Answers(), c.answers) << c.most;
        EXPECT_EQ(window.TurnedAway(), c.turnedAway) << c.most;
        EXPECT_EQ(window.TooFast(), c.tooFast) << c.most;
        EXPECT_DOUBLE_EQ(window.Share(), double(c.turnedAway) / double(c.answers)) << c.most;
        window.Clear();
        EXPECT_EQ(window.Answers(), 0u);
        EXPECT_EQ(window.Share(), 0.0);
        window.Add(TPace::Served);
        EXPECT_EQ(window.TurnedAway(), 0u);
    }
}

// Each reset clears the windows of its moment and no other.
TEST(AnswerWindowTest, EachResetIsItsMoments) {
    TAnswersSeen seen;
    const auto fill = [&] {
        for (int k = 0; k < 4; ++k) seen.Add(TPace::Throttled, true, true);
    };
    fill();
    seen.SlowedDown();
    EXPECT_EQ(seen.sinceSlowDown.Answers(), 0u);
    EXPECT_EQ(seen.recent.Answers(), 4u);
    EXPECT_EQ(seen.sincePause.Answers(), 4u);
    seen.Paused();
    EXPECT_EQ(seen.sincePause.Answers(), 0u);
    EXPECT_EQ(seen.lastHundred.Answers(), 4u);
    fill();
    seen.CrowdGone();
    EXPECT_EQ(seen.recent.Answers(), 0u);
    EXPECT_EQ(seen.lastHundred.Answers(), 0u);
    EXPECT_EQ(seen.sinceSlowDown.Answers(), 0u);
    EXPECT_EQ(seen.sincePause.Answers(), 4u);
    // An answer to a request of before the slow-down or the pause joins only the last ones.
    seen.Add(TPace::Served, false, false);
    EXPECT_EQ(seen.recent.Answers(), 1u);
    EXPECT_EQ(seen.sinceSlowDown.Answers(), 0u);
    EXPECT_EQ(seen.sincePause.Answers(), 4u);
}

}  // namespace
}  // namespace varnock
