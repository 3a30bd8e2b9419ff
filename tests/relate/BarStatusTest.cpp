#include <gtest/gtest.h>

#include <string>

#include "BarStatus.h"
#include "Fakes.h"

namespace varnock {
namespace {

using fakes::Narrow;
using std::chrono::seconds;

struct TStatusCase {
    const char* name;
    TBarStatus status;
    TWords words;
    const char* text;
};

class BarStatusTest : public testing::TestWithParam<TStatusCase> {};

// One text for each status, shown on the bar and spoken by the screen reader alike.
TEST_P(BarStatusTest, Text) {
    const TStatusCase& c = GetParam();
    EXPECT_EQ(Narrow(StatusText(c.status, c.words)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BarStatusTest,
    testing::Values(
        TStatusCase{"none", TBarStatus{}, TWords::Shown, ""},
        TStatusCase{"noneSpoken", TBarStatus{}, TWords::Spoken, ""},
        TStatusCase{"waitingForOne", TAwaiting{1}, TWords::Shown, "Waiting for 1 answer"},
        TStatusCase{"waitingForTwo", TAwaiting{2}, TWords::Shown, "Waiting for 2 answers"},
        TStatusCase{"waitingFor256", TAwaiting{256}, TWords::Shown, "Waiting for 256 answers"},
        TStatusCase{"waitingGroupsThousands", TAwaiting{1234}, TWords::Shown,
                    "Waiting for 1,234 answers"},
        TStatusCase{"waitingFor100000", TAwaiting{100000}, TWords::Shown,
                    "Waiting for 100,000 answers"},
        TStatusCase{"waitingForMillions", TAwaiting{1234567}, TWords::Spoken,
                    "Waiting for 1,234,567 answers"},
        TStatusCase{"pacing", TPacing{20}, TWords::Shown,
                    "Server busy: sending 20 requests a second"},
        TStatusCase{"pacingOne", TPacing{1}, TWords::Shown,
                    "Server busy: sending 1 request a second"},
        TStatusCase{"pacingBelowOne", TPacing{0}, TWords::Shown,
                    "Server busy: sending 1 request a second"},
        TStatusCase{"pacingGroupsThousands", TPacing{1500}, TWords::Spoken,
                    "Server busy: sending 1,500 requests a second"},
        TStatusCase{"resendingOne", TResending{1, seconds(1)}, TWords::Shown,
                    "Server busy: sending 1 line again in 1 s"},
        TStatusCase{"resending", TResending{12, seconds(4)}, TWords::Shown,
                    "Server busy: sending 12 lines again in 4 s"},
        TStatusCase{"resendingNowSaysASecond", TResending{1234, seconds(0)}, TWords::Shown,
                    "Server busy: sending 1,234 lines again in 1 s"},
        TStatusCase{"resendingSpoken", TResending{12, seconds(4)}, TWords::Spoken,
                    "Server busy: sending 12 lines again in 4 seconds"},
        TStatusCase{"resendingOneSpoken", TResending{1, seconds(1)}, TWords::Spoken,
                    "Server busy: sending 1 line again in 1 second"},
        TStatusCase{"unreachable", TUnreachable{seconds(6)}, TWords::Shown,
                    "Server cannot be reached: trying again in 6 s"},
        TStatusCase{"unreachableSpoken", TUnreachable{seconds(6)}, TWords::Spoken,
                    "Server cannot be reached: trying again in 6 seconds"},
        TStatusCase{"unreachableTrying", TUnreachable{seconds(0)}, TWords::Shown,
                    "Server cannot be reached: trying again"}),
    [](const testing::TestParamInfo<TStatusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
