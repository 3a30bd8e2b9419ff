/*
 * Checks which characters of a list line count as hidden and what the tooltip says of them. Each
 * row's line goes to the functions that find, test for and name hidden characters, then to the
 * line's mark, made alone and as part of a list, and all of these must agree. Two further tests
 * try the edges of the ranges code point by code point, and the whole tooltip with the hidden
 * characters spelled out in its keys.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "HiddenCharacters.h"
#include "Marks.h"

namespace varnock {
namespace {

using fakes::MarksOf;
using fakes::Narrow;

// Which characters of a line are hidden, where they stand, and how the tooltip names them.
struct HiddenCase {
    const char* name;
    std::u16string line;
    // Positions count UTF-16 units from 0, in rising order: in the zero width space row, 1011;
    // takes five units and 20 two more, so the character stands at 7. An empty vector also means
    // that the line's hidden flag must be false.
    std::vector<std::size_t> at;
    std::u16string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HiddenCase; without it a failure would show the bytes of the struct.
void PrintTo(const HiddenCase& c, std::ostream* os) {
    *os << c.name;
}

class HiddenCharactersTest : public testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenCharactersTest, FoundAndNamed) {
    const HiddenCase& c = GetParam();
    std::vector<std::size_t> at;
    for (const THiddenCharacter& hidden : HiddenCharactersOf(c.line)) at.push_back(hidden.at);
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(HoldsHiddenCharacter(c.line), !c.at.empty());
    EXPECT_EQ(Narrow(HiddenCharactersText(c.line)), Narrow(c.text));
    // The line's mark and its tooltip agree with the rule.
    const TLineMark mark = MarkOfLine(c.line);
    EXPECT_EQ(mark.hidden, !c.at.empty());
    EXPECT_EQ(MarksOf({c.line}).Mark(0).hidden, mark.hidden);
    EXPECT_EQ(LineMarkText(mark, c.line).starts_with(c.text), true);
}

// The null row passes its length of 4, as the constructor would otherwise stop at the null, and
// splits its literal, as the 2 would otherwise be read into the octal escape. The lone surrogate
// is built from a number because a universal character name may not stand for one. The last rows
// fix where the text is cut: four characters are all named, while five give three names and "2
// more".
INSTANTIATE_TEST_SUITE_P(
    Lines, HiddenCharactersTest,
    testing::Values(
        HiddenCase{"none", u"1011;2011", {}, u""}, HiddenCase{"empty line", u"", {}, u""},
        HiddenCase{"tab is a separator", u"1011\t2011", {}, u""},
        HiddenCase{"no-break space shows as a blank", u"1011;20\u00A011", {}, u""},
        HiddenCase{"letters of other scripts", u"\u05D0\u0628;\u4E2D", {}, u""},
        HiddenCase{"right-to-left override",
                   u"\u202E1011;2011",
                   {0},
                   u"holds U+202E RIGHT-TO-LEFT OVERRIDE"},
        HiddenCase{"isolate", u"1011;\u20672011", {5}, u"holds U+2067 RIGHT-TO-LEFT ISOLATE"},
        HiddenCase{"zero width space", u"1011;20\u200B11", {7}, u"holds U+200B ZERO WIDTH SPACE"},
        HiddenCase{"byte order mark", u"\uFEFF1011;2011", {0}, u"holds U+FEFF BYTE ORDER MARK"},
        HiddenCase{"soft hyphen", u"10\u00AD11;2011", {2}, u"holds U+00AD SOFT HYPHEN"},
        HiddenCase{"control character", u"1011;2011\u001B", {9}, u"holds U+001B ESCAPE"},
        HiddenCase{"null",
                   std::u16string(u"1;\0"
                                  "2",
                                  4),
                   {2},
                   u"holds U+0000 NULL"},
        HiddenCase{"delete", u"1011;2011\u007F", {9}, u"holds U+007F DELETE"},
        HiddenCase{"C1 control", u"1011\u0085;2011", {4}, u"holds U+0085 NEXT LINE"},
        HiddenCase{"variation selector", u"1\uFE0F;2", {1}, u"holds U+FE0F VARIATION SELECTOR-16"},
        HiddenCase{
            "tag character outside the BMP", u"1;2\U000E0041", {3}, u"holds U+E0041 TAG CHARACTER"},
        HiddenCase{"lone surrogate is no hidden character",
                   u"1;2" + std::u16string(1, char16_t(0xDB40)),
                   {},
                   u""},
        HiddenCase{"the same one twice is named once",
                   u"\u200B1;2\u200B",
                   {0, 4},
                   u"holds U+200B ZERO WIDTH SPACE"},
        HiddenCase{"several, in the order they come",
                   u"\u202E1\u200B;\u202C2",
                   {0, 2, 4},
                   u"holds U+202E RIGHT-TO-LEFT OVERRIDE, U+200B ZERO WIDTH SPACE, U+202C POP "
                   u"DIRECTIONAL FORMATTING"},
        HiddenCase{"four are all named",
                   u"\u200E1\u200F;\u2066\u20692",
                   {0, 2, 4, 5},
                   u"holds U+200E LEFT-TO-RIGHT MARK, U+200F RIGHT-TO-LEFT MARK, U+2066 "
                   u"LEFT-TO-RIGHT ISOLATE, U+2069 POP DIRECTIONAL ISOLATE"},
        HiddenCase{"more than four",
                   u"\u202A\u202B\u202D1;\u202E\u200D2",
                   {0, 1, 2, 5, 6},
                   u"holds U+202A LEFT-TO-RIGHT EMBEDDING, U+202B RIGHT-TO-LEFT EMBEDDING, "
                   u"U+202D LEFT-TO-RIGHT OVERRIDE and 2 more"}));

// Each kind of character the rule covers, by its first and last code point, and the
// neighbours that are not hidden.
TEST(HiddenCharacters, Ranges) {
    // The tab, 0x0009, is left out between 0x0008 and 0x000A: it separates keys, so it is not
    // hidden.
    for (const char32_t c : {0x0000, 0x0008, 0x000A, 0x001F, 0x007F, 0x009F,  0x061C, 0x200E,
                             0x200F, 0x202A, 0x202E, 0x2066, 0x2069, 0x00AD,  0x200B, 0x200D,
                             0x2060, 0x2064, 0xFEFF, 0xFFF9, 0xFFFB, 0xE0001, 0xE007F}) {
        EXPECT_TRUE(IsHiddenCharacter(c)) << std::hex << unsigned(c);
        EXPECT_FALSE(HiddenCharacterName(c).empty()) << std::hex << unsigned(c);
    }
    // 0x2065 lies between two hidden ranges, 0x2060 to 0x2064 and 0x2066 to 0x2069, and so catches
    // a rule that joins them.
    for (const char32_t c : {0x0009, 0x0020, 0x007E, 0x00A0, 0x00AC, 0x00AE, 0x2010, 0x2027, 0x2030,
                             0x2065, 0xFEFE, 0xFFFC, 0xFFFD, 0xE0000, 0xE0080}) {
        EXPECT_FALSE(IsHiddenCharacter(c)) << std::hex << unsigned(c);
        EXPECT_TRUE(HiddenCharacterName(c).empty()) << std::hex << unsigned(c);
    }
    EXPECT_EQ(Narrow(HiddenCharacterName(0x180B)), "MONGOLIAN FREE VARIATION SELECTOR-1");
    // 0x180B to 0x180D are selectors 1 to 3, 0x180E is another character and 0x180F is 4, so plain
    // counting from 0x180B would wrongly give 5.
    EXPECT_EQ(Narrow(HiddenCharacterName(0x180F)), "MONGOLIAN FREE VARIATION SELECTOR-4");
    // The numbers run on from 16 at 0xFE0F to 17 at 0xE0100, so 0xE01EF, 239 further, is 17 + 239
    // = 256.
    EXPECT_EQ(Narrow(HiddenCharacterName(0xE01EF)), "VARIATION SELECTOR-256");
}

// The tooltip of a line with a hidden character says so first, then what else the line is,
// its keys spelled out so that the quote shows what is sent.
TEST(HiddenCharacters, LineTooltip) {
    EXPECT_EQ(Narrow(LineMarkText(MarkOfLine(u"\u202E1011;2011"), u"\u202E1011;2011")),
              "holds U+202E RIGHT-TO-LEFT OVERRIDE\nthe term ID ?[U+202E]1011? is not a whole "
              "number: it goes to the server as it stands, and a server that knows only numbers "
              "will refuse it");
    EXPECT_EQ(Narrow(LineMarkText(MarkOfLine(u"1;2;\u200B"), u"1;2;\u200B")),
              "holds U+200B ZERO WIDTH SPACE\nskipped: not one term ID and one attribute ID");
    // The soft hyphen belongs to the key, so the second line is no repeat of the first and its
    // tooltip speaks of none.
    const TListMarks marks = MarksOf({u"1;2", u"1;2\u00AD"});
    EXPECT_EQ(Narrow(LineMarkText(marks.Mark(1), u"1;2\u00AD")),
              "holds U+00AD SOFT HYPHEN\nthe attribute ID ?2[U+00AD]? is not a whole number: "
              "it goes to the server as it stands, and a server that knows only numbers will "
              "refuse it");
    // U+E0041 takes two UTF-16 units but must come out as one bracket, not as two surrogates.
    EXPECT_EQ(WithHiddenCharactersShown(u"a\U000E0041b\u200B"), u"a[U+E0041]b[U+200B]");
    EXPECT_EQ(WithHiddenCharactersShown(u"1011;2011"), u"1011;2011");
}

}  // namespace
}  // namespace varnock
