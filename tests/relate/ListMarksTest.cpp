#include <gtest/gtest.h>

#include <random>

#include "Fakes.h"
#include "ListMarks.h"

namespace varnock {
namespace {

class TLines : public TLineSource {
public:
    explicit TLines(std::vector<std::u16string> lines) : lines(std::move(lines)) {}
    TLineCount LineCount() const override { return lines.size(); }
    std::u16string Line(TLineCount index) const override { return lines.at(index); }
    std::vector<std::u16string> lines;
};

TListMarks MarksOf(const std::vector<std::u16string>& lines) {
    TListMarks marks;
    marks.Replace(0, 0, lines.size(), TLines(lines));
    return marks;
}

using fakes::Narrow;

// A line's mark in brief: "skipped", "pair", "term?", "object?", "both?", with " =N" for a
// repeat of line N (from 1) and " xK" for its K copies.
std::string Brief(const TLineMark& mark) {
    std::string brief;
    switch (mark.kind) {
        case TLineKind::Empty:
            return "empty";
        case TLineKind::Skipped:
            return "skipped";
        case TLineKind::Pair:
            brief = mark.termNotNumber && mark.objectNotNumber ? "both?"
                    : mark.termNotNumber                       ? "term?"
                    : mark.objectNotNumber                     ? "object?"
                                                               : "pair";
    }
    if (mark.sameAs) brief += " =" + std::to_string(*mark.sameAs + 1);
    if (mark.copies != 1) brief += " x" + std::to_string(mark.copies);
    return brief;
}

// Lines on their own: the run's rule of a pair line, and keys that are whole numbers.
struct LineCase {
    const char* name;
    std::u16string line;
    std::string brief;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkOfLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(MarkOfLineTest, KindAndKeys) {
    const LineCase& c = GetParam();
    EXPECT_EQ(Brief(MarkOfLine(c.line)), c.brief);
    // The list gives a lone line the same mark.
    EXPECT_EQ(Brief(MarksOf({c.line}).Mark(0)), c.brief);
    // Marked as skipped exactly when the run skips it.
    EXPECT_EQ(MarkOfLine(c.line).kind == TLineKind::Pair, PairFromLine(c.line).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MarkOfLineTest,
    testing::Values(
        LineCase{"numbers", u"847;2582", "pair"}, LineCase{"comma", u"847,2582", "pair"},
        LineCase{"tab", u"847\t2582", "pair"}, LineCase{"space", u"847 2582", "pair"},
        LineCase{"leading zeros", u"007;0", "pair"}, LineCase{"empty line", u"", "empty"},
        LineCase{"no separator", u"8472582", "skipped"},
        LineCase{"two separators", u"847;2582;", "skipped"},
        LineCase{"three columns", u"847;2582;x", "skipped"},
        LineCase{"empty fields between separators", u";;", "skipped"},
        LineCase{"a blank before the pair", u" 847;2582", "skipped"},
        LineCase{"no-break space is no separator", u"847\u00A02582", "skipped"},
        LineCase{"header row", u"Term;Attribute", "both?"},
        LineCase{"quoted fields", u"\"847\";\"2582\"", "both?"},
        LineCase{"letter in the attribute ID", u"847;25x2", "object?"},
        LineCase{"letter in the term ID", u"A-7;2582", "term?"},
        LineCase{"blank in a key", u"847;25\u00A082", "object?"},
        LineCase{"minus sign", u"-847;2582", "term?"},
        LineCase{"decimal point", u"847.0;2582", "term?"},
        LineCase{"fullwidth digits", u"\uFF18\uFF14\uFF17;2582", "term?"},
        LineCase{"empty attribute ID", u"847;", "object?"},
        LineCase{"empty term ID", u";2582", "term?"}, LineCase{"separator alone", u";", "both?"}));

// Whole lists: repeats are found by pair, whatever the separator, and only the later lines
// of a pair are marked; the counts say what a click does.
struct ListCase {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<std::string> briefs;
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

TEST(ListCountText, ThousandsAndModes) {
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
    EXPECT_EQ(ListCountText({5000, 0, 0, 3, 2}, TRelateMode::Relate),
              u"Relate 5,000 pairs. 3 pairs are sent more than once.");
}

// The tooltips of marked lines, in the report's own words where it has them.
struct TextCase {
    const char* name;
    std::vector<std::u16string> lines;
    TLineCount line;
    std::u16string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class LineMarkTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(LineMarkTextTest, Tooltip) {
    const TextCase& c = GetParam();
    const TListMarks marks = MarksOf(c.lines);
    const TLineMark mark = marks.Mark(c.line);
    const std::u16string text = LineMarkText(mark, c.lines[c.line]);
    EXPECT_EQ(Narrow(text), Narrow(c.text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(mark.Shown(), !text.empty());
}

const std::u16string kRefusedIt =
    u" is not a whole number: it goes to the server as it stands, and a server that knows only "
    u"numbers will refuse it";

INSTANTIATE_TEST_SUITE_P(
    Texts, LineMarkTextTest,
    testing::Values(
        TextCase{"good pair", {u"847;2582"}, 0, u""}, TextCase{"empty line", {u""}, 0, u""},
        TextCase{"skipped", {u"847;2582;"}, 0, u"skipped: not one term ID and one attribute ID"},
        TextCase{"first of a repeated pair", {u"1;2", u"1;2"}, 0, u""},
        TextCase{"repeat", {u"1;2", u"x", u"1,2"}, 2, u"the same pair as line 1: it is sent twice"},
        TextCase{"third copy names the first line",
                 {u"0;0", u"1;2", u"1;2", u"1;2"},
                 3,
                 u"the same pair as line 2: it is sent 3 times"},
        TextCase{"second of three copies",
                 {u"1;2", u"1;2", u"1;2"},
                 1,
                 u"the same pair as line 1: it is sent 3 times"},
        TextCase{"term ID", {u"Term;2582"}, 0, u"the term ID \u201CTerm\u201D" + kRefusedIt},
        TextCase{
            "attribute ID", {u"847;25x2"}, 0, u"the attribute ID \u201C25x2\u201D" + kRefusedIt},
        TextCase{"empty attribute ID", {u"847;"}, 0, u"the attribute ID (empty)" + kRefusedIt},
        TextCase{
            "both keys",
            {u"\"847\";\"2582\""},
            0,
            u"the term ID \u201C\"847\"\u201D and the attribute ID \u201C\"2582\"\u201D are not "
            u"whole numbers: they go to the server as they stand, and a server that knows "
            u"only numbers will refuse them"},
        TextCase{
            "long key shortened",
            {u"1;" + std::u16string(70, u'x')},
            0,
            u"the attribute ID \u201C" + std::u16string(60, u'x') + u"\u2026\u201D" + kRefusedIt},
        TextCase{"repeat with a key that is no number",
                 {u"Term;Attribute", u"Term;Attribute"},
                 1,
                 u"the same pair as line 1: it is sent twice\nthe term ID \u201CTerm\u201D and the "
                 u"attribute ID \u201CAttribute\u201D are not whole numbers: they go to the server "
                 u"as they stand, and a server that knows only numbers will refuse them"}));

// Edits of every shape, kept up to date line by line, leave the marks and counts that the
// list built afresh has: repeats that appear and go, first copies that move.
TEST(ListMarksEdits, KeptUpToDateAsBuiltAfresh) {
    const std::vector<std::u16string> pool{
        u"", u"1;2", u"1,2", u"3;4", u"x", u"1;2;3", u"a;b", u"3;4", u"Term;Attribute", u";"};
    std::mt19937 dice(19);
    TLines list({u""});
    TListMarks marks = MarksOf(list.lines);
    for (int step = 0; step < 3000; ++step) {
        const TLineCount size = list.lines.size();
        const TLineCount first = dice() % (size + 1);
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
        marks.Replace(first, removed, added, list);

        const TListMarks afresh = MarksOf(list.lines);
        ASSERT_EQ(marks.LineCount(), afresh.LineCount()) << "step " << step;
        ASSERT_EQ(marks.Counts(), afresh.Counts()) << "step " << step;
        for (TLineCount i = 0; i < marks.LineCount(); ++i)
            ASSERT_EQ(Brief(marks.Mark(i)), Brief(afresh.Mark(i)))
                << "step " << step << " line " << i;
    }
}

// A change reported past the end is taken as far as the list goes.
TEST(ListMarksEdits, RangesPastTheEndAreClamped) {
    TLines list({u"1;2", u"1;2"});
    TListMarks marks = MarksOf(list.lines);
    list.lines = {u"1;2"};
    marks.Replace(1, 5, 0, list);
    EXPECT_EQ(marks.LineCount(), 1u);
    EXPECT_EQ(marks.Counts(), (TListCounts{1}));
}

}  // namespace
}  // namespace varnock
