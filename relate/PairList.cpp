/*
 * Cuts a line into fields at single separators; both functions search through one helper, so the
 * pair form accepts exactly the lines that the full split cuts into two.
 */
#include "PairList.h"

#include <algorithm>

namespace varnock {

namespace {

// `from` may equal the line's length, which finds nothing, but must not exceed it.
std::size_t FindSeparator(std::u16string_view line, std::size_t from) {
    const auto it = std::find_if(line.begin() + from, line.end(), IsPairSeparator);
    return it == line.end() ? std::u16string_view::npos : std::size_t(it - line.begin());
}

}  // namespace

std::vector<std::u16string> SplitPairLine(std::u16string_view line) {
    std::vector<std::u16string> fields;
    if (line.empty()) return fields;
    std::size_t start = 0;
    for (std::size_t sep = FindSeparator(line, 0); sep != std::u16string_view::npos;
         sep = FindSeparator(line, start)) {
        fields.emplace_back(line.substr(start, sep - start));
        start = sep + 1;
    }
    // The rest after the last separator is a field even when empty: "a;" gives "a" and "".
    fields.emplace_back(line.substr(start));
    return fields;
}

// Two fields means exactly one separator; found without building the field list.
std::optional<TRelatePair> PairFromLine(std::u16string_view line) {
    const std::size_t sep = FindSeparator(line, 0);
    if (sep == std::u16string_view::npos ||
        FindSeparator(line, sep + 1) != std::u16string_view::npos)
        return std::nullopt;
    return TRelatePair{std::u16string(line.substr(0, sep)), std::u16string(line.substr(sep + 1))};
}

}  // namespace varnock
