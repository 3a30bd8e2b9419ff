#include <gtest/gtest.h>

#include "Fakes.h"
#include "TextParts.h"

namespace varnock {
namespace {

using fakes::Narrow;

TEST(TextPartsTest, NumbersHaveThousandsSeparators) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {2001, "2,001"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(Narrow(Number(n)), text) << n;
}

// One percent sign for every text on screen; words for a screen reader. Rounded down, so that
// 100 is only ever said of a finished count.
TEST(TextPartsTest, Percent) {
    struct TCase {
        std::size_t done, all;
        TWords words;
        const char* text;
    };
    const TCase cases[] = {
        {62, 100, TWords::Shown, "62%"},
        {1999, 2000, TWords::Shown, "99%"},
        {2000, 2000, TWords::Shown, "100%"},
        {3000, 2000, TWords::Shown, "100%"},
        {0, 0, TWords::Shown, "0%"},
        {560, 2000, TWords::Spoken, "28 percent"},
        {1999, 2000, TWords::Spoken, "99 percent"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(Percent(c.done, c.all, c.words)), c.text);
}

TEST(TextPartsTest, Amounts) {
    struct TCase {
        std::size_t n;
        TUnit unit;
        TWords words;
        const char* text;
    };
    const TCase cases[] = {
        {25, TUnit::Second, TWords::Shown, "25 s"},
        {1, TUnit::Second, TWords::Spoken, "1 second"},
        {25, TUnit::Second, TWords::Spoken, "25 seconds"},
        {4, TUnit::Minute, TWords::Shown, "4 min"},
        {1, TUnit::Minute, TWords::Spoken, "1 minute"},
        {1, TUnit::Hour, TWords::Shown, "1 h"},
        {2, TUnit::Hour, TWords::Spoken, "2 hours"},
        {3600, TUnit::Second, TWords::Shown, "3,600 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(Amount(c.n, c.unit, c.words)), c.text);
    EXPECT_EQ(Narrow(std::u16string(Between(TWords::Shown))), " . ");
    EXPECT_EQ(Narrow(std::u16string(Between(TWords::Spoken))), ", ");
}

// The noun agrees with the whole it is counted of, the verb with the count.
TEST(TextPartsTest, CountedPhrases) {
    struct TCase {
        std::size_t n;
        std::optional<std::size_t> of;
        const char* counted;
        const char* were;
    };
    const TCase cases[] = {
        {1, {}, "1 line", "1 line was"},
        {0, {}, "0 lines", "0 lines were"},
        {2, {}, "2 lines", "2 lines were"},
        {1, 1, "1 of 1 line", "1 of 1 line was"},
        {1, 5, "1 of 5 lines", "1 of 5 lines was"},
        {680, 1200, "680 of 1,200 lines", "680 of 1,200 lines were"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(Counted(c.n, kLines, c.of)), c.counted);
        EXPECT_EQ(Narrow(CountedWere(c.n, kLines, c.of)), c.were);
    }
    EXPECT_EQ(Narrow(CountedWere(1, kPairs)), "1 pair was");
}

}  // namespace
}  // namespace varnock
