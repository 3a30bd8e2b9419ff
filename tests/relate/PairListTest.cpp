/*
 * Checks how a line is cut into fields and when those fields make a pair. One table of lines
 * drives two tests: the first compares fields and pair with the expected ones, the second puts the
 * line together again from its fields. Two more tests bring their own input, for untrimmed keys
 * and very long lines.
 */
#include <gtest/gtest.h>

#include "PairList.h"

namespace varnock {
namespace {

struct SplitCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> fields;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SplitCase.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class PairListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PairListTest, SplitFieldsAndPair) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitPairLine(c.line), c.fields);

    const auto pair = PairFromLine(c.line);
    // Only exactly two fields make a pair: "847;2582;" has three and gives none. The assertion
    // also guards the indexing of fields below.
    ASSERT_EQ(pair.has_value(), c.fields.size() == 2);
    if (pair) {
        EXPECT_EQ(pair->termKey, c.fields[0]);
        EXPECT_EQ(pair->objectKey, c.fields[1]);
    }
}

// Rejoining the fields with the separators of the line gives the line back.
TEST_P(PairListTest, SplitRoundTrip) {
    const SplitCase& c = GetParam();
    std::u16string joined;
    std::size_t pos = 0;
    const auto fields = SplitPairLine(c.line);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        joined += fields[i];
        pos += fields[i].size();
        // Separators stand between fields, so none follows the last. For "847;;2582" pos goes 3, 4
        // past the first semicolon, stays 4 for the empty field, then 5 and 9.
        if (i + 1 < fields.size()) {
            ASSERT_LT(pos, c.line.size());
            ASSERT_TRUE(IsPairSeparator(c.line[pos]));
            joined += c.line[pos++];
        }
    }
    EXPECT_EQ(joined, c.line);
}

// Each separator ends a field, so four in a row give five empty fields; only the empty line gives
// none. The names become test names and must be unique, of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, PairListTest,
    testing::Values(
        SplitCase{"semicolon", u"847;2582", {u"847", u"2582"}},
        SplitCase{"comma", u"847,2582", {u"847", u"2582"}},
        SplitCase{"tab", u"847\t2582", {u"847", u"2582"}},
        SplitCase{"space", u"847 2582", {u"847", u"2582"}},
        SplitCase{"trailing_separator", u"847;2582;", {u"847", u"2582", u""}},
        SplitCase{"one_field", u"847", {u"847"}}, SplitCase{"empty_line", u"", {}},
        SplitCase{"lone_semicolon", u";", {u"", u""}}, SplitCase{"lone_space", u" ", {u"", u""}},
        SplitCase{"empty_object_key", u"847;", {u"847", u""}},
        SplitCase{"empty_term_key", u";2582", {u"", u"2582"}},
        SplitCase{"space_then_semicolon", u"847 ;2582", {u"847", u"", u"2582"}},
        SplitCase{"comma_then_space", u"847, 2582", {u"847", u"", u"2582"}},
        SplitCase{"leading_space", u" 847;2582", {u"", u"847", u"2582"}},
        SplitCase{"trailing_space", u"847;2582 ", {u"847", u"2582", u""}},
        SplitCase{"doubled_semicolon", u"847;;2582", {u"847", u"", u"2582"}},
        SplitCase{"no_break_space", u"847\u00A02582", {u"847\u00A02582"}},
        SplitCase{"other_spaces", u"847\u2003\v\f\u30002582", {u"847\u2003\v\f\u30002582"}},
        SplitCase{"letters_and_marks", u"A-7;x.y", {u"A-7", u"x.y"}},
        SplitCase{"quotes_are_plain", u"\"a b\";'c\\'", {u"\"a", u"b\"", u"'c\\'"}},
        // U+1F43B is the surrogate pair D83D DC3B; neither half is a separator.
        SplitCase{"outside_bmp", u"\U0001F43B;\U0001F43B", {u"\U0001F43B", u"\U0001F43B"}},
        SplitCase{"only_separators", u";, \t", {u"", u"", u"", u"", u""}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(PairListTest, PairFromLineCopiesKeysUntrimmed) {
    const auto pair = PairFromLine(u"\u00A0847\u00A0;\u00A02582");
    ASSERT_TRUE(pair);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*pair, (TRelatePair{u"\u00A0847\u00A0", u"\u00A02582"}));
}

TEST(PairListTest, SplitHasNoLimitOnFields) {
    std::u16string line(100000, u',');
    EXPECT_EQ(SplitPairLine(line).size(), 100001u);
    const std::u16string longKey(1 << 20, u'7');
    const auto pair = PairFromLine(longKey + u";" + longKey);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->objectKey.size(), longKey.size());
}

}  // namespace
}  // namespace varnock
