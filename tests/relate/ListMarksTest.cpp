/*
 * Checks that the marks of a whole list, and the counts and sentences drawn from them, are right
 * when built in one go and stay right through edits. The table rows build a list and compare each
 * line's mark, the counts and the text. The edit tests change the lines first and then report the
 * change with Replace, on marks carried over from one edit to the next; two of them take marks
 * built afresh from the same lines as the measure.
 */
#include <gtest/gtest.h>

#include <random>

#include "Fakes.h"
#include "ListMarks.h"
#include "Marks.h"

namespace varnock {
namespace {

using fakes::Brief;
using fakes::MarksOf;
using fakes::Narrow;
using fakes::TLines;

// Whole lists: repeats are found by pair, whatever the separator, and only the later lines
// of a pair are marked; the counts say what a click does.
struct ListCase {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<std::string> briefs;
    // In order: lines sent as pairs, repeats included; lines skipped; lines with a key that is not
    // a number; pairs with more than one copy; and, of those, pairs with exactly two. The same
    // pair on four lines gives 4, 0, 0, 1, 0.
    TListCounts counts;
    std::u16string relateText;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListMarksTest : public testing::TestWithParam<ListCase> {};

TEST_P(ListMarksTest, MarksAndCounts) {
    const ListCase& c = GetParam();
    const TListMarks marks = MarksOf(c.lines);
    ASSERT_EQ(marks.LineCount(), c.lines.size());
    std::vector<std::string> briefs;
    for (TLineCount i = 0; i < marks.LineCount(); ++i) briefs.push_back(Brief(marks.Mark(i)));
    EXPECT_EQ(briefs, c.briefs);
    EXPECT_EQ(marks.Counts(), c.counts);
    EXPECT_EQ(Narrow(ListCountText(marks.Counts(), TRelateMode::Relate)), Narrow(c.relateText));
}

// Keys are taken as they stand: quotes and a no-break space stay in the key, which is then not a
// number, and 1;2 with that space is no repeat of 1;2. A separator at the end, as in 847;2582;
// makes a third field and the line is skipped.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListMarksTest,
    testing::Values(
        ListCase{"empty list", {u""}, {"empty"}, {}, u"No pair to relate."},
        ListCase{"good pairs",
                 {u"1;2", u"3;4", u""},
                 {"pair", "pair", "empty"},
                 {2},
                 u"Relate 2 pairs."},
        ListCase{"only junk",
                 {u"a", u"1;2;3", u"", u" "},
                 {"skipped", "skipped", "empty", "both?"},
                 {1, 2, 1, 0, 0},
                 u"Relate 1 pair. 2 lines will be skipped, 1 line has a key that is not a number."},
        ListCase{"only skipped lines",
                 {u"a", u"b"},
                 {"skipped", "skipped"},
                 {0, 2},
                 u"No pair to relate. 2 lines will be skipped."},
        ListCase{"a pair twice",
                 {u"1;2", u"3;4", u"1;2"},
                 {"pair x2", "pair", "pair =1 x2"},
                 {3, 0, 0, 1, 1},
                 u"Relate 3 pairs. 1 pair is sent twice."},
        ListCase{"the same pair with other separators",
                 {u"1;2", u"1,2", u"1\t2", u"1 2"},
                 {"pair x4", "pair =1 x4", "pair =1 x4", "pair =1 x4"},
                 {4, 0, 0, 1, 0},
                 u"Relate 4 pairs. 1 pair is sent more than once."},
        ListCase{"keys swapped are another pair",
                 {u"1;2", u"2;1"},
                 {"pair", "pair"},
                 {2},
                 u"Relate 2 pairs."},
        ListCase{"keys differ only in blanks",
                 {u"1;2", u"1;2\u00A0"},
                 {"pair", "object?"},
                 {2, 0, 1},
                 u"Relate 2 pairs. 1 line has a key that is not a number."},
        ListCase{"duplicates of a later line",
                 {u"x", u"5;6", u"1;2", u"5;6", u"1;2"},
                 {"skipped", "pair x2", "pair x2", "pair =2 x2", "pair =3 x2"},
                 {4, 1, 0, 2, 2},
                 u"Relate 4 pairs. 1 line will be skipped, 2 pairs are sent twice."},
        ListCase{"a header twice",
                 {u"Term;Attribute", u"847;2582", u"Term;Attribute"},
                 {"both? x2", "pair", "both? =1 x2"},
                 {3, 0, 2, 1, 1},
                 u"Relate 3 pairs. 1 pair is sent twice, 2 lines have a key that is not a number."},
        ListCase{
            "a spreadsheet export",
            {u"Term;Attribute", u"\"847\";\"2582\"", u"847;2582;", u"848;2583", u"848;2583", u""},
            {"both?", "both?", "skipped", "pair x2", "pair =4 x2", "empty"},
            {4, 1, 2, 1, 1},
            u"Relate 4 pairs. 1 line will be skipped, 1 pair is sent twice, 2 lines have a "
            u"key that is not a number."}));

TEST(ListMarksTest, CountTextThousandsAndModes) {
    const TListCounts counts{1998, 2, 1, 1, 1};
    EXPECT_EQ(
        ListCountText(counts, TRelateMode::Relate),
        u"Relate 1,998 pairs. 2 lines will be skipped, 1 pair is sent twice, 1 line has a key "
        u"that is not a number.");
    EXPECT_EQ(ListCountText(counts, TRelateMode::Unrelate),
              u"Unrelate 1,998 pairs. 2 lines will be skipped, 1 pair is sent twice, 1 line has a "
              u"key that is not a number.");
    EXPECT_EQ(ListCountText({1, 1234567}, TRelateMode::Relate),
              u"Relate 1 pair. 1,234,567 lines will be skipped.");
    EXPECT_EQ(ListCountText({}, TRelateMode::Unrelate), u"No pair to unrelate.");
    // "Twice" is said only when the last two counts are equal; here 3 pairs repeat and just 2 of
    // them have two copies, so the wording must cover the third.
    EXPECT_EQ(ListCountText({5000, 0, 0, 3, 2}, TRelateMode::Relate),
              u"Relate 5,000 pairs. 3 pairs are sent more than once.");
}

// What the list says after the shown part of a long line.
TEST(ListMarksTest, NotShownTextCountsTheRest) {
    EXPECT_EQ(NotShownText(1), u"\u2026 1 more character");
    EXPECT_EQ(NotShownText(1038576), u"\u2026 1,038,576 more characters");
}

// Edits of every shape, kept up to date line by line, leave the marks and counts that the
// list built afresh has: repeats that appear and go, first copies that move.
TEST(ListMarksTest, EditsKeptUpToDateAsBuiltAfresh) {
    // A pool this small makes repeats come and go often; 1;2 and 1,2 are one pair written in two
    // ways.
    const std::vector<std::u16string> pool{
        u"", u"1;2", u"1,2", u"3;4", u"x", u"1;2;3", u"a;b", u"3;4", u"Term;Attribute", u";"};
    // The standard fixes the numbers this engine gives for a seed, so each run makes the same
    // edits and a failing step can be reached again.
    std::mt19937 dice(19);
    TLines list({u""});
    TListMarks marks = MarksOf(list.lines);
    for (int step = 0; step < 3000; ++step) {
        const TLineCount size = list.lines.size();
        const TLineCount first = dice() % (size + 1);
        // At the end of the list there is nothing to remove, and the modulus would be zero.
        // Elsewhere 0 to 3 lines go.
        const TLineCount removed =
            first == size ? 0 : dice() % std::min<TLineCount>(size - first, 4);
        TLineCount added = dice() % 4;
        // The list box never has fewer than one line.
        if (size - removed + added == 0) added = 1;
        std::vector<std::u16string> fresh;
        for (TLineCount k = 0; k < added; ++k) fresh.push_back(pool[dice() % pool.size()]);
        list.lines.erase(list.lines.begin() + std::ptrdiff_t(first),
                         list.lines.begin() + std::ptrdiff_t(first + removed));
        list.lines.insert(list.lines.begin() + std::ptrdiff_t(first), fresh.begin(), fresh.end());
        // Replace comes after the edit, since the added lines are to be had only from the list as
        // it now is; removed counts old lines, added new ones.
        marks.Replace(first, removed, added, list);

        const TListMarks afresh = MarksOf(list.lines);
        ASSERT_EQ(marks.LineCount(), afresh.LineCount()) << "step " << step;
        ASSERT_EQ(marks.Counts(), afresh.Counts()) << "step " << step;
        for (TLineCount i = 0; i < marks.LineCount(); ++i)
            ASSERT_EQ(Brief(marks.Mark(i)), Brief(afresh.Mark(i)))
                << "step " << step << " line " << i;
    }
}

// A long list cut down to a few lines, emptied and filled again: the table of pairs gives back
// its room, and the marks and counts stay those of the list built afresh.
TEST(ListMarksTest, ShrinkingAndRefillingKeepsMarks) {
    std::vector<std::u16string> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(i % 5 == 0 ? u"x" : std::u16string(u"7;") + char16_t(u'0' + i % 10));
    TLines list(many);
    TListMarks marks = MarksOf(list.lines);
    // A failed ASSERT in here leaves just the lambda, so the later stages still run. List and
    // marks are captured by reference, so each call sees their present state.
    const auto same = [&](const char* when) {
        const TListMarks afresh = MarksOf(list.lines);
        ASSERT_EQ(marks.Counts(), afresh.Counts()) << when;
        for (TLineCount i = 0; i < marks.LineCount(); ++i)
            ASSERT_EQ(Brief(marks.Mark(i)), Brief(afresh.Mark(i))) << when << " line " << i;
    };
    // The lines x, 7;1 and 7;2 are left, so both pairs go from 2,000 copies to one.
    list.lines.erase(list.lines.begin() + 3, list.lines.end());
    marks.Replace(3, 19997, 0, list);
    same("cut down");
    // An emptied list is one empty line, hence 3 removed and 1 added.
    list.lines = {u""};
    marks.Replace(0, 3, 1, list);
    same("emptied");
    list.lines = many;
    marks.Replace(0, 1, 20000, list);
    same("filled again");
}

// A change reported past the end is taken as far as the list goes.
TEST(ListMarksTest, EditRangesPastTheEndAreClamped) {
    TLines list({u"1;2", u"1;2"});
    TListMarks marks = MarksOf(list.lines);
    list.lines = {u"1;2"};
    // Of the five lines reported removed only one was there; with it gone the pair has a single
    // copy and no repeat is counted.
    marks.Replace(1, 5, 0, list);
    EXPECT_EQ(marks.LineCount(), 1u);
    EXPECT_EQ(marks.Counts(), (TListCounts{1}));
}

}  // namespace
}  // namespace varnock
