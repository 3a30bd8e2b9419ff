#include <gtest/gtest.h>

#include "RateBucket.h"

namespace varnock {
namespace {

using std::chrono::milliseconds;
using TTime = TRateBucket::TTime;

// One request at a time while 15 ms hold fewer than two at the rate, those of 15 ms from
// two on; the bucket never holds more, however long it filled.
TEST(RateBucketTest, HoldsOneOrAPollsWorth) {
    const struct {
        double rate;
        std::size_t most;
    } cases[] = {{1, 1}, {80, 1}, {133, 1}, {134, 2}, {400, 6}, {1000, 15}};
    for (const auto& c : cases) {
        TRateBucket bucket;
        const TTime start{};
        bucket.Empty(start);
        bucket.Fill(start + milliseconds(5000), c.rate, TTime{});
        EXPECT_EQ(bucket.Whole(), c.most) << c.rate;
        bucket.Spend(c.most + 3);
        EXPECT_EQ(bucket.Whole(), 0u) << c.rate;
    }
}

// The rate fills it from when it was last filled, and not while a pause holds the run; the
// wait for the next request is what is missing of one.
TEST(RateBucketTest, FillsAtTheRateOutsideAPause) {
    TRateBucket bucket;
    const TTime start{};
    bucket.Empty(start);
    EXPECT_EQ(bucket.UntilOne(50), milliseconds(20));
    bucket.Fill(start + milliseconds(10), 50, TTime{});
    EXPECT_EQ(bucket.Whole(), 0u);
    EXPECT_EQ(bucket.UntilOne(50), milliseconds(10));
    bucket.Fill(start + milliseconds(20), 50, TTime{});
    EXPECT_EQ(bucket.Whole(), 1u);
    bucket.Spend(1);
    // Held until 1 s: the time before it does not fill.
    bucket.Fill(start + milliseconds(1010), 50, start + milliseconds(1000));
    EXPECT_EQ(bucket.Whole(), 0u);
    bucket.One(start + milliseconds(1010));
    EXPECT_EQ(bucket.Whole(), 1u);
}

}  // namespace
}  // namespace varnock
