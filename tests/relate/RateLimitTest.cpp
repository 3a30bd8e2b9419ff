#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Window.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::milliseconds;
using std::chrono::seconds;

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
    EXPECT_EQ(run.bar.log.back(), "no status");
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

// A fast server never throttles: no rate, no pause, batches as big as before once the first
// second, which holds the first window, is over.
TEST(RateLimitTest, AServerThatNeverThrottlesSetsNoPace) {
    TRecordingList list(Numbered(6000));
    TRun run;
    run.Go(list);
    for (const auto& entry : run.bar.log) EXPECT_FALSE(entry.starts_with("pace")) << entry;
    EXPECT_EQ(*std::max_element(run.page.batches.begin(), run.page.batches.end()), 256u);
    EXPECT_LT(run.page.clock.now - TFakeClock::TTimePoint{},
              TWindow::kFirstFor + milliseconds(300));
}

}  // namespace
}  // namespace varnock
