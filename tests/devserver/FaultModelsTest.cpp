// The fault models on a clock the test sets: each limit's edges to the millisecond, which the
// tests over HTTP can only bracket.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "FaultModels.h"

namespace varnock::devserver {
namespace {

using namespace std::chrono_literals;

// A request `at` after the start, and how it is answered: its status (200 when it goes on)
// and its Retry-After ("" for none).
struct TArrival {
    std::chrono::milliseconds at;
    int status;
    std::string retryAfter = "";
};

// Settings for one model and the requests sent to it in order; a request's place in arrivals,
// counted from 1, is its number.
struct TFaultCase {
    const char* name;
    TServerSettings settings;
    std::vector<TArrival> arrivals;
};

TEST(FaultModels, EachLimitEndsToTheMillisecond) {
    // Times on both sides of an edge pin it down. At 4 a second a place comes free every 1000 / 4
    // = 250 ms, so 249 ms is refused and 250 ms is taken. In the busy case request 2 is turned
    // away as busy yet counted, so request 3 finds the second's limit of 2 reached, and request 5
    // at 1003 ms falls in a new second. The maintenance begins with request 2 at 100 ms and so
    // ends at 100 + 300 = 400 ms.
    const TFaultCase cases[] = {
        {"a bucket of 4 a second refills one each 250 ms",
         {.rateLimit = 4, .burst = 1},
         {{0ms, 200}, {0ms, 200}, {0ms, 503}, {249ms, 503}, {250ms, 200}, {251ms, 503}}},
        {"a refused request does not use up the bucket",
         {.rateLimit = 4, .rateLimitStatus = 429, .retryAfter = 2},
         {{0ms, 200}, {100ms, 429, "2"}, {200ms, 429, "2"}, {250ms, 200}}},
        {"the second's count lives one second from its first request",
         {.rateWindow = 2, .rateLimitStatus = 429},
         {{0ms, 200},
          {10ms, 200},
          {999ms, 429, "1"},
          {1000ms, 200},
          {1500ms, 200},
          {1999ms, 429, "1"},
          {2000ms, 200}}},
        {"a busy answer counts in the second and wins over the limit",
         {.busyEvery = 2, .rateWindow = 2},
         {{0ms, 200}, {1ms, 503, "1"}, {2ms, 503, "1"}, {3ms, 503, "1"}, {1003ms, 200}}},
        {"a maintenance lasts its length from its first request",
         {.maintenanceAfter = 2, .maintenanceFor = 300ms, .maintenanceRetryAfter = 5},
         {{0ms, 200}, {100ms, 503, "5"}, {399ms, 503, "5"}, {400ms, 200}}},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no bucket, count or maintenance carries over.
        TFaultModels faults(c.settings);
        const TFaultTime start{10s};
        std::size_t number = 0;
        for (const TArrival& a : c.arrivals) {
            SCOPED_TRACE(a.at.count());
            // The increment comes first, so the first arrival is number 1, which busyEvery and
            // maintenanceAfter rely on.
            const std::optional<TTurnedAway> away = faults.TurnedAway(++number, start + a.at);
            // No value means the request goes on, which the cases write as 200.
            EXPECT_EQ(away ? away->status : 200, a.status);
            const std::string retryAfter =
                away && away->retryAfter ? std::to_string(*away->retryAfter) : "";
            EXPECT_EQ(retryAfter, a.retryAfter);
        }
    }
}

// Passes request numbers straight to the model, on both sides of each threshold.
TEST(FaultModels, TheOutageHeldCutAndEndedLoginsCountRequests) {
    TFaultModels faults(TServerSettings{
        .sessionRequests = 3, .outageAfter = 4, .outageFor = 2s, .silentAfter = 7, .cutEvery = 3});
    const TFaultTime now{5s};
    // Only request 4 begins the outage: before it there is no end time, and request 5 does not
    // begin it anew.
    EXPECT_FALSE(faults.BeginsOutage(3, now));
    EXPECT_EQ(faults.OutageEnd(), std::nullopt);
    EXPECT_TRUE(faults.BeginsOutage(4, now));
    EXPECT_EQ(faults.OutageEnd(), now + 2s);
    EXPECT_FALSE(faults.BeginsOutage(5, now));
    // Holding starts at request 7 itself and goes on for later ones.
    EXPECT_EQ((std::vector<bool>{faults.Held(6), faults.Held(7), faults.Held(8)}),
              (std::vector<bool>{false, true, true}));
    // Cuts fall on multiples of 3, so 3 and 6 but not 2.
    EXPECT_EQ((std::vector<bool>{faults.Cut(2), faults.Cut(3), faults.Cut(6)}),
              (std::vector<bool>{false, true, true}));
    // The third request still belongs to the login; the fourth is the first past it.
    EXPECT_EQ((std::vector<bool>{faults.LoginEnded(3), faults.LoginEnded(4)}),
              (std::vector<bool>{false, true}));
    // With default settings a login does not run out, however high the count.
    EXPECT_FALSE(TFaultModels(TServerSettings{}).LoginEnded(1'000'000));
}

}  // namespace
}  // namespace varnock::devserver
