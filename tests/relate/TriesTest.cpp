#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::milliseconds;

struct TTriesCase {
    const char* name;
    TAnswer answer;
    const char* reason;
    std::vector<long long> waitsMs;  // between the tries, at least
};

class TriesTest : public ::testing::TestWithParam<TTriesCase> {};

TEST_P(TriesTest, AtMostFive) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(1));
    TRun run;
    run.page.clock.random = 0.5;
    run.page.statusOf = [&](TLineCount, unsigned) { return c.answer; };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.State(0), TLineState::Refused);
    EXPECT_EQ(Narrow(outcome.Reason(0)), c.reason);
    ASSERT_EQ(run.page.sentAt.size(), c.waitsMs.size() + 1);
    for (std::size_t k = 0; k < c.waitsMs.size(); ++k) {
        const auto waited = run.page.sentAt[k + 1] - run.page.sentAt[k];
        EXPECT_GE(waited, milliseconds(c.waitsMs[k])) << k;
        EXPECT_LT(waited, milliseconds(c.waitsMs[k] + 30)) << k;
    }
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              std::string("1 of 1 pair was not accepted by the server: ") + c.reason + ".");
}

// Without Retry-After: 1, 2, 4 and 8 s, each an eighth longer with the dice at 0.5.
const std::vector<long long> kBackoff{1125, 2250, 4500, 9000};

INSTANTIATE_TEST_SUITE_P(
    Answers, TriesTest,
    ::testing::Values(
        TTriesCase{"networkError", Busy(0, "error"), "network error (5 tries)", kBackoff},
        TTriesCase{"badGateway", Busy(502, "Bad Gateway"), "502 Bad Gateway (5 tries)", kBackoff},
        TTriesCase{"gatewayTimeout", Busy(504, ""), "504 (5 tries)", kBackoff},
        TTriesCase{"requestTimeout", Busy(408, ""), "408 (5 tries)", kBackoff},
        TTriesCase{"tooEarly", Busy(425, ""), "425 (5 tries)", kBackoff},
        TTriesCase{"serverErrorWithRetryAfter",
                   Busy(500, "Internal Server Error", u"0"),
                   "500 Internal Server Error (5 tries)",
                   {0, 0, 0, 0}},
        TTriesCase{
            "serverError", Busy(500, "Internal Server Error"), "500 Internal Server Error", {}},
        TTriesCase{"forbidden", Busy(403, "Forbidden", u"1"), "403 Forbidden", {}},
        TTriesCase{"notFound", Busy(404, "Not Found"), "404 Not Found", {}},
        TTriesCase{"badGatewayWithRetryAfter",
                   Busy(502, "Bad Gateway", u"1"),
                   "502 Bad Gateway (5 tries)",
                   {1000, 1000, 1000, 1000}},
        TTriesCase{"retryAfterOverAMinute",
                   Busy(503, "Service Unavailable", u"61"),
                   "503 Service Unavailable (retry after 61 s)",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
