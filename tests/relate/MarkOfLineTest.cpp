/*
 * Checks how a single line is judged, without a list around it. Each case goes through MarkOfLine,
 * through a list of just that line, and through PairFromLine, the rule the run sends by. The three
 * have to agree, or the marks would promise something other than what is sent.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Fakes.h"
#include "Marks.h"
#include "PairList.h"

namespace varnock {
namespace {

using fakes::Brief;
using fakes::MarksOf;
using fakes::Narrow;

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

// A pair line has exactly one separator: semicolon, comma, tab or blank. A blank before "847;2582"
// is therefore a second separator, and the line is skipped. A key counts as a number only if it is
// made of the digits 0 to 9: "007" does, while an empty key, a minus sign or fullwidth digits do
// not. Such a line is still a pair and only gets a question mark.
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

}  // namespace
}  // namespace varnock
