#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Resend.h"

namespace varnock {
namespace {

struct TVerdictCase {
    const char* name;
    TAnswer answer;
    std::optional<long long> retryAfter;
    unsigned triesLeft;
    TVerdict verdict;
    // Slows the run when many come; waits its turn without a try; refuses the line itself.
    bool throttled = false;
    bool free = false;
    bool refusesTheLine = false;
};

void PrintTo(const TVerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class VerdictOfTest : public ::testing::TestWithParam<TVerdictCase> {};

TEST_P(VerdictOfTest, Verdict) {
    const auto& c = GetParam();
    const auto retryAfter =
        c.retryAfter ? std::optional(std::chrono::seconds(*c.retryAfter)) : std::nullopt;
    EXPECT_EQ(VerdictOf(c.answer, retryAfter, c.triesLeft), c.verdict);
    const bool hasRetryAfter = !c.answer.retryAfter.empty();
    EXPECT_EQ(IsThrottled(c.answer.status, hasRetryAfter), c.throttled);
    EXPECT_EQ(CostsNoTry(c.answer.status), c.free);
    EXPECT_EQ(RefusesTheLine(c.answer.status, hasRetryAfter), c.refusesTheLine);
}

TAnswer Status(int status, const char16_t* retryAfter = u"") {
    return {.status = status, .retryAfter = retryAfter};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VerdictOfTest,
    ::testing::Values(
        TVerdictCase{"ok", Status(200), {}, 4, TVerdict::Accepted},
        TVerdictCase{"noContent", Status(204, u"5"), 5, 4, TVerdict::Accepted},
        TVerdictCase{"notFound", Status(404), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"forbidden", Status(403), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"badRequest", Status(400), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"notAllowed", Status(405), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"gone", Status(410), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"conflict", Status(409), {}, 4, TVerdict::Refused},
        TVerdictCase{"serverError", Status(500), {}, 4, TVerdict::Refused, false, false, true},
        TVerdictCase{"serverErrorSaysWhen", Status(500, u"1"), 1, 4, TVerdict::Resend, true},
        TVerdictCase{"busy", Status(503), {}, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{
            "busyNoTriesLeft", Status(503), {}, 0, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"busyFor5s", Status(503, u"5"), 5, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"busyTooLong", Status(503, u"120"), 120, 4, TVerdict::Refused, true, true},
        TVerdictCase{"tooMany", Status(429), {}, 4, TVerdict::ResendWithoutATry, true, true},
        TVerdictCase{"tooManyFor1s", Status(429, u"1"), 1, 0, TVerdict::ResendWithoutATry, true,
                     true},
        TVerdictCase{"badGateway", Status(502), {}, 1, TVerdict::Resend},
        TVerdictCase{"badGatewayLastTry", Status(502), {}, 0, TVerdict::Refused},
        TVerdictCase{"gatewayTimeoutSaysWhen", Status(504, u"2"), 2, 3, TVerdict::Resend, true},
        TVerdictCase{"requestTimeout", Status(408), {}, 2, TVerdict::Resend},
        TVerdictCase{"networkError", Status(0), {}, 2, TVerdict::Resend},
        TVerdictCase{"networkErrorLastTry", Status(0), {}, 0, TVerdict::Refused},
        TVerdictCase{"unauthorized", Status(401), {}, 4, TVerdict::LoginLost},
        TVerdictCase{"redirectedAway",
                     {.status = 200,
                      .redirectedTo = u"http://host/login",
                      .requested = u"http://host/term/object/relateObject.spg"},
                     {},
                     4,
                     TVerdict::LoginLost},
        TVerdictCase{"notObserved", Status(-1), {}, 4, TVerdict::NotObserved},
        TVerdictCase{"browserRefusal",
                     {.status = 0, .browserRefusal = u"Server's certificate is not trusted."},
                     {},
                     4,
                     TVerdict::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

// A busy answer, a timeout or a network error may pass when sent again; nothing else.
TEST(VerdictOfTest, IsTransientForBusyTimeoutsAndNetworkErrorsOnly) {
    struct TCase {
        int status;
        bool retryAfter;
        bool transient;
    };
    const TCase cases[] = {
        {0, false, true},    {408, false, true},  {425, false, true},  {429, false, true},
        {502, false, true},  {503, false, true},  {504, false, true},  {503, true, true},
        {500, true, true},   {500, false, false}, {200, false, false}, {204, true, false},
        {301, false, false}, {400, false, false}, {401, false, false}, {401, true, false},
        {403, false, false}, {404, false, false}, {409, false, false}, {501, false, false},
        {505, true, false},  {-1, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTransient(c.status, c.retryAfter), c.transient)
            << c.status << (c.retryAfter ? " with Retry-After" : "");
}

}  // namespace
}  // namespace varnock
