#pragma once

#include <string>
#include <vector>

#include "ListMarks.h"

// The list's marks as the tests build and read them.
namespace varnock::fakes {

class TLines : public TLineSource {
public:
    explicit TLines(std::vector<std::u16string> lines) : lines(std::move(lines)) {}
    TLineCount LineCount() const override { return lines.size(); }
    std::u16string Line(TLineCount index) const override { return lines.at(index); }
    std::vector<std::u16string> lines;
};

inline TListMarks MarksOf(const std::vector<std::u16string>& lines) {
    TListMarks marks;
    marks.Replace(0, 0, lines.size(), TLines(lines));
    return marks;
}

// A line's mark in brief: "skipped", "pair", "term?", "object?", "both?", with " =N" for a
// repeat of line N (from 1) and " xK" for its K copies.
inline std::string Brief(const TLineMark& mark) {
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

}  // namespace varnock::fakes
