#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <utility>

#include "Fakes.h"
#include "TimeLeft.h"

namespace varnock {
namespace {

using namespace std::chrono_literals;
using fakes::Narrow;

struct TextCase {
    TLineCount done;
    TLineCount all;
    std::chrono::milliseconds left;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.text;
}

class TimeLeftTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TimeLeftTextTest, Words) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Narrow(TimeLeftText(c.done, c.all, c.left)), c.text);
}

// Seconds below a minute, then minutes and tens of seconds, then minutes, then hours; the
// percentage as the bar's own.
INSTANTIATE_TEST_SUITE_P(Texts, TimeLeftTextTest,
                         testing::Values(TextCase{62, 100, 4min, "62% . about 4 min left"},
                                         TextCase{1240, 2000, 4min + 20s, "62% . about 4 min left"},
                                         TextCase{999, 1000, 300ms, "99% . about 1 s left"},
                                         TextCase{1, 3, 0ms, "33% . about 1 s left"},
                                         TextCase{50, 100, 7s, "50% . about 7 s left"},
                                         TextCase{50, 100, 9100ms, "50% . about 10 s left"},
                                         TextCase{50, 100, 44s, "50% . about 45 s left"},
                                         TextCase{50, 100, 57s, "50% . about 55 s left"},
                                         TextCase{50, 100, 58s, "50% . about 1 min left"},
                                         TextCase{50, 100, 90s, "50% . about 1 min 30 s left"},
                                         TextCase{50, 100, 174s, "50% . about 2 min 50 s left"},
                                         TextCase{50, 100, 176s, "50% . about 3 min left"},
                                         TextCase{50, 100, 200s, "50% . about 3 min left"},
                                         TextCase{50, 100, 59min, "50% . about 59 min left"},
                                         TextCase{0, 100, 60min, "0% . about 1 h left"},
                                         TextCase{0, 100, 83min, "0% . about 1 h 25 min left"},
                                         TextCase{0, 100, 26h, "0% . about 26 h left"}));

// What a screen reader hears: words, no signs or dots.
TEST(TimeLeftTextTest, Spoken) {
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {25s, "28 percent, about 25 seconds left"},
        {1s, "28 percent, about 1 second left"},
        {90s, "28 percent, about 1 minute 30 seconds left"},
        {4min, "28 percent, about 4 minutes left"},
        {65min, "28 percent, about 1 hour 5 minutes left"},
    };
    for (const auto& [left, text] : cases)
        EXPECT_EQ(Narrow(TimeLeftText(560, 2000, left, TWords::Spoken)), text);
}

}  // namespace
}  // namespace varnock
