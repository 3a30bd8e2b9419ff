#include <gtest/gtest.h>

#include <vector>

#include "Limiters.h"

namespace varnock::faults {
namespace {

using std::chrono::milliseconds;

// nginx's limit_req: a request within 1/rate of the last one taken is turned away without a
// burst; a burst lets that many more through at once, and a delayed limiter holds each until
// the rate allows it. The first request is always taken.
TEST(LimitersTest, TheTokenBucketIsNginxs) {
    const struct {
        double rate;
        std::size_t burst;
        std::vector<int> at;    // ms
        std::vector<int> held;  // ms; -1: turned away
    } cases[] = {
        {20, 0, {0, 10, 50, 99, 100}, {0, -1, 0, -1, 0}},
        {20, 2, {0, 0, 0, 0, 50}, {0, 50, 100, -1, 100}},
        {100, 0, {1000, 1010, 1019, 1030}, {0, 0, -1, 0}},
    };
    for (const auto& c : cases) {
        TTokenBucket bucket(c.rate, c.burst);
        for (std::size_t k = 0; k < c.at.size(); ++k) {
            const auto held = bucket.Admit(TFaultTime{} + milliseconds(c.at[k]));
            EXPECT_EQ(held ? int(held->count()) : -1, c.held[k]) << c.rate << " at " << c.at[k];
        }
    }
}

// A wiki's counter starts with a request and lives a second, those it turns away counted too.
TEST(LimitersTest, TheSecondCounterStartsWithARequest) {
    TSecondCounter counter(2);
    const struct {
        int at;
        bool turnedAway;
    } requests[] = {{100, false},  {200, false},  {300, true}, {1099, true},
                    {1100, false}, {1200, false}, {1300, true}};
    for (const auto& r : requests)
        EXPECT_EQ(counter.TurnsAway(TFaultTime{} + milliseconds(r.at)), r.turnedAway) << r.at;
}

// Every K-th, or one in K at random and the same every run; a window holds from its begin to
// its end, not at the end.
TEST(LimitersTest, BusyAnswersAndWindows) {
    TBusyAnswers every(25, false), random(25, true), again(25, true), none(0, false);
    std::size_t busy = 0;
    for (std::size_t n = 1; n <= 2500; ++n) {
        EXPECT_EQ(every.Busy(n), n % 25 == 0);
        const bool drawn = random.Busy(n);
        EXPECT_EQ(again.Busy(n), drawn);
        busy += drawn;
        EXPECT_FALSE(none.Busy(n));
    }
    EXPECT_NEAR(double(busy), 100.0, 30.0);
    const TFaultWindow window{TFaultTime{} + milliseconds(3000), milliseconds(10000)};
    EXPECT_FALSE(window.Holds(TFaultTime{} + milliseconds(2999)));
    EXPECT_TRUE(window.Holds(TFaultTime{} + milliseconds(3000)));
    EXPECT_TRUE(window.Holds(TFaultTime{} + milliseconds(12999)));
    EXPECT_FALSE(window.Holds(window.End()));
    EXPECT_FALSE(TFaultWindow{}.Holds(TFaultTime{}));
}

}  // namespace
}  // namespace varnock::faults
