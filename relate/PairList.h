#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {

// One pair line of the list: the term key and the object key, exactly as split.
struct TRelatePair {
    std::u16string termKey;
    std::u16string objectKey;

    friend bool operator==(const TRelatePair&, const TRelatePair&) = default;
};

// ";", ",", TAB and space, each compared as one UTF-16 code unit.
constexpr bool IsPairSeparator(char16_t c) {
    return c == u';' || c == u',' || c == u'\t' || c == u' ';
}

// The fields between separators; none for an empty line. Neighbouring separators
// are not merged, and separators at either end give empty fields.
std::vector<std::u16string> SplitPairLine(std::u16string_view line);

// The pair of a line whose split gives exactly two fields; nothing otherwise.
std::optional<TRelatePair> PairFromLine(std::u16string_view line);

}  // namespace varnock
