/*
 * Checks the tooltip that a line of the pair list gets. The whole list is marked first, one line's
 * mark is taken from it, and LineMarkText turns that mark and the raw line into the text to
 * compare. An empty text stands for a line with nothing to report.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Fakes.h"
#include "Marks.h"

namespace varnock {
namespace {

using fakes::Brief;
using fakes::MarksOf;
using fakes::Narrow;

// The tooltips of marked lines, in the report's own words where it has them.
struct TextCase {
    const char* name;
    std::vector<std::u16string> lines;
    TLineCount line;
    std::u16string text;
};

// GoogleTest finds this by the argument's type and names the case in a failure; without it the
// struct would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class LineMarkTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(LineMarkTextTest, Tooltip) {
    const TextCase& c = GetParam();
    // Whether a line is a repeat, and of which line, depends on the others, so one line alone
    // would not do.
    const TListMarks marks = MarksOf(c.lines);
    const TLineMark mark = marks.Mark(c.line);
    const std::u16string text = LineMarkText(mark, c.lines[c.line]);
    EXPECT_EQ(Narrow(text), Narrow(c.text));
    EXPECT_EQ(text, c.text);
    // A mark is shown exactly when it has a text to show.
    EXPECT_EQ(mark.Shown(), !text.empty());
}

const std::u16string kRefusedIt =
    u" is not a whole number: it goes to the server as it stands, and a server that knows only "
    u"numbers will refuse it";

// A key of 70 characters keeps its first 60 and an ellipsis inside the quotes. A line that is a
// repeat and has bad keys gets both messages, the repeat first, parted by a line break.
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

}  // namespace
}  // namespace varnock
