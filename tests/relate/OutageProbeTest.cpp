#include <gtest/gtest.h>

#include <vector>

#include "Fakes.h"
#include "OutageProbe.h"

namespace varnock {
namespace {

using std::chrono::milliseconds;
using TTime = TOutageProbe::TTime;

// One probe at a time, 1, 2, 4, 8 s apart and then the longest, each with up to a quarter
// more; errors of requests sent before the first leave the wait as it was.
TEST(OutageProbeTest, WaitsLongerAfterEachFailedProbe) {
    const struct {
        double random;
        std::vector<long long> waits;
    } cases[] = {{0.0, {1000, 2000, 4000, 8000, 8000, 8000}},
                 {0.5, {1125, 2250, 4500, 9000, 9000, 9000}}};
    for (const auto& c : cases) {
        fakes::TFakeClock clock;
        clock.random = c.random;
        TOutageProbe probe(milliseconds(8000));
        clock.now += milliseconds(100);
        probe.Failed(clock.now, clock.now - milliseconds(5), clock);
        probe.Failed(clock.now, clock.now - milliseconds(1), clock);  // sent before: no change
        std::vector<long long> waits;
        for (std::size_t k = 0; k < c.waits.size(); ++k) {
            const TTime next = probe.NextStart(0, TTime{});
            waits.push_back(std::chrono::duration_cast<milliseconds>(next - clock.now).count());
            EXPECT_EQ(probe.MayStart(next - milliseconds(1), 0), 0u);
            EXPECT_EQ(probe.MayStart(next, 1), 0u);  // an answer is due
            clock.now = next;
            ASSERT_EQ(probe.MayStart(clock.now, 0), 1u);
            probe.Started();
            EXPECT_EQ(probe.MayStart(clock.now, 0), 0u);
            EXPECT_EQ(probe.NextStart(0, TTime{}), TTime::max());
            probe.Failed(clock.now, next, clock);
        }
        EXPECT_EQ(waits, c.waits) << c.random;
        EXPECT_TRUE(probe.Answered());
        EXPECT_FALSE(probe.Probing());
        EXPECT_FALSE(probe.Answered());
    }
}

}  // namespace
}  // namespace varnock
