#include "TextParts.h"

#include <algorithm>
#include <array>

namespace varnock {

std::u16string Number(std::size_t n) {
    std::u16string out;
    int digits = 0;
    do {
        if (digits != 0 && digits % 3 == 0) out += u',';
        out += char16_t(u'0' + n % 10);
        n /= 10;
        ++digits;
    } while (n != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

std::u16string Percent(std::size_t done, std::size_t all, TWords words) {
    const std::size_t percent =
        all == 0 ? 0 : std::size_t((long double)(std::min(done, all)) * 100 / (long double)all);
    return Number(percent) + (words == TWords::Spoken ? u" percent" : u"%");
}

std::u16string Amount(std::size_t n, TUnit unit, TWords words) {
    struct TNames {
        std::u16string_view shown, one, many;
    };
    static constexpr std::array<TNames, 3> kNames{{
        {u"s", u"second", u"seconds"},
        {u"min", u"minute", u"minutes"},
        {u"h", u"hour", u"hours"},
    }};
    const TNames& names = kNames[std::size_t(unit)];
    const std::u16string_view name = words == TWords::Shown ? names.shown
                                     : n == 1               ? names.one
                                                            : names.many;
    return Number(n) + u' ' + std::u16string(name);
}

std::u16string Counted(std::size_t n, TNoun noun, std::optional<std::size_t> of) {
    // The noun agrees with the whole when there is one: "1 of 5 pairs".
    const std::size_t agrees = of.value_or(n);
    std::u16string out = Number(n);
    if (of) out += u" of " + Number(*of);
    out += u' ';
    out += agrees == 1 ? noun.one : noun.many;
    return out;
}

std::u16string CountedWere(std::size_t n, TNoun noun, std::optional<std::size_t> of) {
    return Counted(n, noun, of) + (n == 1 ? u" was" : u" were");
}

std::u16string_view Between(TWords words) {
    return words == TWords::Spoken ? u", " : u" \u00B7 ";
}

std::u16string Shortened(const std::u16string& line) {
    constexpr std::size_t kMax = 60;
    if (line.size() <= kMax) return line;
    std::size_t cut = kMax;
    if (line[cut - 1] >= 0xD800 && line[cut - 1] <= 0xDBFF) --cut;  // keep a pair whole
    return line.substr(0, cut) + u"\u2026";
}

}  // namespace varnock
