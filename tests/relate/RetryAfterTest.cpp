#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Fakes.h"
#include "Resend.h"

namespace varnock {
namespace {

using fakes::Wide;

struct TRetryAfterCase {
    const char* name;
    const char* header;
    long long seconds;  // -1: no wait given
};

class RetryAfterTest : public ::testing::TestWithParam<TRetryAfterCase> {};

TEST_P(RetryAfterTest, Wait) {
    // Mon, 21 Dec 2026 12:00:00 GMT
    const auto now =
        std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) + std::chrono::hours(12);
    const auto wait = RetryAfterOf(Wide(GetParam().header), now);
    if (GetParam().seconds < 0)
        EXPECT_FALSE(wait) << wait->count();
    else
        EXPECT_EQ(wait.value_or(std::chrono::seconds(-1)).count(), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RetryAfterTest,
    ::testing::Values(TRetryAfterCase{"absent", "", -1}, TRetryAfterCase{"blank", "  ", -1},
                      TRetryAfterCase{"seconds", "1", 1}, TRetryAfterCase{"zero", "0", 0},
                      TRetryAfterCase{"spaced", " 12 ", 12}, TRetryAfterCase{"minute", "60", 60},
                      TRetryAfterCase{"overAMinute", "120", 120},
                      TRetryAfterCase{"huge", "99999999999999999999999", 999'999'999},
                      TRetryAfterCase{"negative", "-5", -1}, TRetryAfterCase{"fraction", "1.5", -1},
                      TRetryAfterCase{"words", "soon", -1},
                      TRetryAfterCase{"dateAhead", "Mon, 21 Dec 2026 12:00:30 GMT", 30},
                      TRetryAfterCase{"dateNextDay", "Tue, 22 Dec 2026 12:00:00 GMT", 86400},
                      TRetryAfterCase{"dateNow", "Mon, 21 Dec 2026 12:00:00 GMT", 0},
                      TRetryAfterCase{"datePast", "Sun, 06 Nov 1994 08:49:37 GMT", 0},
                      TRetryAfterCase{"dateNotGmt", "Mon, 21 Dec 2026 12:00:30 CET", -1},
                      TRetryAfterCase{"dateBadMonth", "Mon, 21 Dex 2026 12:00:30 GMT", -1},
                      TRetryAfterCase{"dateBadDay", "Mon, 31 Nov 2026 12:00:30 GMT", -1},
                      TRetryAfterCase{"dateBadHour", "Mon, 21 Dec 2026 25:00:30 GMT", -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
