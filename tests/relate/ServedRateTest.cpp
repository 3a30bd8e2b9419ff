#include <gtest/gtest.h>

#include "ServedRate.h"

namespace varnock {
namespace {

using std::chrono::milliseconds;
using TTime = TServedRate::TTime;

// Served a second over the time asked, a young run's over a second at least, the pauses the
// server asked for left out; what is older than 2 s is forgotten.
TEST(ServedRateTest, CountsTheTimeTheServerCouldServe) {
    const TTime start{};
    TServedRate rate(start);
    for (int k = 1; k <= 50; ++k) rate.Served(start + milliseconds(10 * k));  // 50 in 0.5 s
    const TTime now = start + milliseconds(500);
    EXPECT_DOUBLE_EQ(rate.Over(now, milliseconds(2000)), 50.0);      // young: over 1 s
    EXPECT_DOUBLE_EQ(rate.Over(now, milliseconds(250)), 26 / 0.25);  // both ends

    const TTime later = start + milliseconds(3000);
    rate.Paused(start + milliseconds(2500), start + milliseconds(2600), false);
    rate.Paused(start + milliseconds(2550), start + milliseconds(2800), true);  // longer
    for (int k = 1; k <= 20; ++k) rate.Served(start + milliseconds(2000 + 25 * k));
    rate.Forget(later);
    EXPECT_EQ(rate.Count(), 20u);
    // 20 in the last second, 0.3 s of it paused.
    EXPECT_NEAR(rate.Over(later, milliseconds(1000)), 20 / 0.7, 1e-9);
    // All of it paused: a tenth of a second at least.
    EXPECT_NEAR(rate.Over(start + milliseconds(2800), milliseconds(250)), 0 / 0.1, 1e-9);
}

}  // namespace
}  // namespace varnock
