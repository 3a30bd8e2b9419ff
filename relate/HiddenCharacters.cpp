/*
 * Finds the characters of a UTF-16 line that a reader would not see or would be misled by, and
 * words them for display. Two steps do the looking: a cheap test on the code unit settles
 * printable ASCII, and what is left is decoded to a code point and searched for in a sorted table.
 * One scan of the line yields positions, lengths and codes in ascending order; both the tooltip
 * text and the spelled-out text are built from that list. Everything here works on constant tables
 * and its arguments, so calls share no state and need no order.
 */
#include "HiddenCharacters.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "TextParts.h"

namespace varnock {

namespace {

// Both ends belong to the range, so a single character has first equal to last. The names view
// string literals, which live as long as the program.
struct TNamedRange {
    char32_t first;
    char32_t last;
    std::u16string_view name;  // of the range's first character, or of them all
};

// Sorted. A range's characters share its name unless the name is empty, where they are
// named one by one elsewhere.
constexpr std::array kHidden{
    TNamedRange{0x0000, 0x0008, u""},
    TNamedRange{0x000A, 0x001F, u""},
    TNamedRange{0x007F, 0x009F, u""},
    TNamedRange{0x00AD, 0x00AD, u"SOFT HYPHEN"},
    TNamedRange{0x034F, 0x034F, u"COMBINING GRAPHEME JOINER"},
    TNamedRange{0x0600, 0x0600, u"ARABIC NUMBER SIGN"},
    TNamedRange{0x0601, 0x0601, u"ARABIC SIGN SANAH"},
    TNamedRange{0x0602, 0x0602, u"ARABIC FOOTNOTE MARKER"},
    TNamedRange{0x0603, 0x0603, u"ARABIC SIGN SAFHA"},
    TNamedRange{0x0604, 0x0604, u"ARABIC SIGN SAMVAT"},
    TNamedRange{0x0605, 0x0605, u"ARABIC NUMBER MARK ABOVE"},
    TNamedRange{0x061C, 0x061C, u"ARABIC LETTER MARK"},
    TNamedRange{0x06DD, 0x06DD, u"ARABIC END OF AYAH"},
    TNamedRange{0x070F, 0x070F, u"SYRIAC ABBREVIATION MARK"},
    TNamedRange{0x0890, 0x0890, u"ARABIC POUND MARK ABOVE"},
    TNamedRange{0x0891, 0x0891, u"ARABIC PIASTRE MARK ABOVE"},
    TNamedRange{0x08E2, 0x08E2, u"ARABIC DISPUTED END OF AYAH"},
    TNamedRange{0x115F, 0x115F, u"HANGUL CHOSEONG FILLER"},
    TNamedRange{0x1160, 0x1160, u"HANGUL JUNGSEONG FILLER"},
    TNamedRange{0x180B, 0x180D, u"MONGOLIAN FREE VARIATION SELECTOR"},
    TNamedRange{0x180E, 0x180E, u"MONGOLIAN VOWEL SEPARATOR"},
    TNamedRange{0x180F, 0x180F, u"MONGOLIAN FREE VARIATION SELECTOR"},
    TNamedRange{0x200B, 0x200B, u"ZERO WIDTH SPACE"},
    TNamedRange{0x200C, 0x200C, u"ZERO WIDTH NON-JOINER"},
    TNamedRange{0x200D, 0x200D, u"ZERO WIDTH JOINER"},
    TNamedRange{0x200E, 0x200E, u"LEFT-TO-RIGHT MARK"},
    TNamedRange{0x200F, 0x200F, u"RIGHT-TO-LEFT MARK"},
    TNamedRange{0x2028, 0x2028, u"LINE SEPARATOR"},
    TNamedRange{0x2029, 0x2029, u"PARAGRAPH SEPARATOR"},
    TNamedRange{0x202A, 0x202A, u"LEFT-TO-RIGHT EMBEDDING"},
    TNamedRange{0x202B, 0x202B, u"RIGHT-TO-LEFT EMBEDDING"},
    TNamedRange{0x202C, 0x202C, u"POP DIRECTIONAL FORMATTING"},
    TNamedRange{0x202D, 0x202D, u"LEFT-TO-RIGHT OVERRIDE"},
    TNamedRange{0x202E, 0x202E, u"RIGHT-TO-LEFT OVERRIDE"},
    TNamedRange{0x2060, 0x2060, u"WORD JOINER"},
    TNamedRange{0x2061, 0x2061, u"FUNCTION APPLICATION"},
    TNamedRange{0x2062, 0x2062, u"INVISIBLE TIMES"},
    TNamedRange{0x2063, 0x2063, u"INVISIBLE SEPARATOR"},
    TNamedRange{0x2064, 0x2064, u"INVISIBLE PLUS"},
    TNamedRange{0x2066, 0x2066, u"LEFT-TO-RIGHT ISOLATE"},
    TNamedRange{0x2067, 0x2067, u"RIGHT-TO-LEFT ISOLATE"},
    TNamedRange{0x2068, 0x2068, u"FIRST STRONG ISOLATE"},
    TNamedRange{0x2069, 0x2069, u"POP DIRECTIONAL ISOLATE"},
    TNamedRange{0x206A, 0x206A, u"INHIBIT SYMMETRIC SWAPPING"},
    TNamedRange{0x206B, 0x206B, u"ACTIVATE SYMMETRIC SWAPPING"},
    TNamedRange{0x206C, 0x206C, u"INHIBIT ARABIC FORM SHAPING"},
    TNamedRange{0x206D, 0x206D, u"ACTIVATE ARABIC FORM SHAPING"},
    TNamedRange{0x206E, 0x206E, u"NATIONAL DIGIT SHAPES"},
    TNamedRange{0x206F, 0x206F, u"NOMINAL DIGIT SHAPES"},
    TNamedRange{0x3164, 0x3164, u"HANGUL FILLER"},
    TNamedRange{0xFE00, 0xFE0F, u"VARIATION SELECTOR"},
    TNamedRange{0xFEFF, 0xFEFF, u"BYTE ORDER MARK"},
    TNamedRange{0xFFA0, 0xFFA0, u"HALFWIDTH HANGUL FILLER"},
    TNamedRange{0xFFF9, 0xFFF9, u"INTERLINEAR ANNOTATION ANCHOR"},
    TNamedRange{0xFFFA, 0xFFFA, u"INTERLINEAR ANNOTATION SEPARATOR"},
    TNamedRange{0xFFFB, 0xFFFB, u"INTERLINEAR ANNOTATION TERMINATOR"},
    TNamedRange{0x110BD, 0x110BD, u"KAITHI NUMBER SIGN"},
    TNamedRange{0x110CD, 0x110CD, u"KAITHI NUMBER SIGN ABOVE"},
    TNamedRange{0x13430, 0x1343F, u"EGYPTIAN HIEROGLYPH FORMAT CONTROL"},
    TNamedRange{0x1BCA0, 0x1BCA3, u"SHORTHAND FORMAT CONTROL"},
    TNamedRange{0x1D173, 0x1D17A, u"MUSICAL SYMBOL FORMAT CONTROL"},
    TNamedRange{0xE0001, 0xE0001, u"LANGUAGE TAG"},
    TNamedRange{0xE0020, 0xE007E, u"TAG CHARACTER"},
    TNamedRange{0xE007F, 0xE007F, u"CANCEL TAG"},
    TNamedRange{0xE0100, 0xE01EF, u"VARIATION SELECTOR"},
};

// The names of the control characters U+0000 to U+001F, and of U+007F to U+009F.
// The tab has a name but is no hidden character: it separates the keys.
constexpr std::array<std::u16string_view, 32> kC0{
    u"NULL",
    u"START OF HEADING",
    u"START OF TEXT",
    u"END OF TEXT",
    u"END OF TRANSMISSION",
    u"ENQUIRY",
    u"ACKNOWLEDGE",
    u"ALERT",
    u"BACKSPACE",
    u"CHARACTER TABULATION",
    u"LINE FEED",
    u"LINE TABULATION",
    u"FORM FEED",
    u"CARRIAGE RETURN",
    u"SHIFT OUT",
    u"SHIFT IN",
    u"DATA LINK ESCAPE",
    u"DEVICE CONTROL ONE",
    u"DEVICE CONTROL TWO",
    u"DEVICE CONTROL THREE",
    u"DEVICE CONTROL FOUR",
    u"NEGATIVE ACKNOWLEDGE",
    u"SYNCHRONOUS IDLE",
    u"END OF TRANSMISSION BLOCK",
    u"CANCEL",
    u"END OF MEDIUM",
    u"SUBSTITUTE",
    u"ESCAPE",
    u"INFORMATION SEPARATOR FOUR",
    u"INFORMATION SEPARATOR THREE",
    u"INFORMATION SEPARATOR TWO",
    u"INFORMATION SEPARATOR ONE",
};
// Indexed by c - 0x7F, so the order of the entries is their meaning: U+0085 is entry 6, NEXT LINE.
// The 33 entries cover U+007F to U+009F without a gap.
constexpr std::array<std::u16string_view, 33> kDeleteAndC1{
    u"DELETE",
    u"PADDING CHARACTER",
    u"HIGH OCTET PRESET",
    u"BREAK PERMITTED HERE",
    u"NO BREAK HERE",
    u"INDEX",
    u"NEXT LINE",
    u"START OF SELECTED AREA",
    u"END OF SELECTED AREA",
    u"CHARACTER TABULATION SET",
    u"CHARACTER TABULATION WITH JUSTIFICATION",
    u"LINE TABULATION SET",
    u"PARTIAL LINE FORWARD",
    u"PARTIAL LINE BACKWARD",
    u"REVERSE LINE FEED",
    u"SINGLE SHIFT TWO",
    u"SINGLE SHIFT THREE",
    u"DEVICE CONTROL STRING",
    u"PRIVATE USE ONE",
    u"PRIVATE USE TWO",
    u"SET TRANSMIT STATE",
    u"CANCEL CHARACTER",
    u"MESSAGE WAITING",
    u"START OF GUARDED AREA",
    u"END OF GUARDED AREA",
    u"START OF STRING",
    u"SINGLE GRAPHIC CHARACTER INTRODUCER",
    u"SINGLE CHARACTER INTRODUCER",
    u"CONTROL SEQUENCE INTRODUCER",
    u"STRING TERMINATOR",
    u"OPERATING SYSTEM COMMAND",
    u"PRIVACY MESSAGE",
    u"APPLICATION PROGRAM COMMAND",
};

// The binary search finds the first range that starts after c, so only the one before it can hold
// c. For the tab, U+0009, that is the range 0x0000 to 0x0008, whose end lies below it: the answer
// is null. This works only while the table is sorted and its ranges do not overlap.
const TNamedRange* RangeOf(char32_t c) {
    const auto it = std::upper_bound(kHidden.begin(), kHidden.end(), c,
                                     [](char32_t c, const TNamedRange& r) { return c < r.first; });
    // With a table that starts at U+0000 no character ends up here; the test keeps std::prev valid
    // if the first range ever starts higher.
    if (it == kHidden.begin()) return nullptr;
    const TNamedRange& range = *std::prev(it);
    return c <= range.last ? &range : nullptr;
}

// Most lines hold only ASCII printable characters: those are settled without the table.
bool MaybeHidden(char16_t c) {
    // A yes means only "look it up": the tab, accented letters and all surrogates pass here too,
    // and the table decides on them.
    return c < 0x20 || c >= 0x7F;
}

// The character at `at`, with its length in code units; a lone surrogate stands for itself.
char32_t CodeAt(std::u16string_view text, std::size_t at, std::size_t& length) {
    // The caller keeps `at` below text.size(); nothing here checks it.
    const char16_t c = text[at];
    length = 1;
    // Only a high surrogate directly followed by a low one makes a pair. The size is tested before
    // the next unit is read, so a high surrogate at the end of the text comes back alone with
    // length 1.
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
        length = 2;
        // Ten bits come from each half: D834 DD73 gives 0x10000 + 0xD000 + 0x173 = U+1D173.
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[at + 1]) - 0xDC00);
    }
    return c;
}

// Takes the hex digits from the lowest up, putting each in front of the last, and goes on with
// zeros until there are four: U+00AD yields D, A, 0, 0 and reads "U+00AD", while U+E0001 keeps its
// five digits.
std::u16string CodePoint(char32_t c) {
    constexpr std::u16string_view kDigits = u"0123456789ABCDEF";
    std::u16string digits;
    for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4)
        digits.insert(digits.begin(), kDigits[rest & 0xF]);
    return u"U+" + digits;
}

}  // namespace

bool IsHiddenCharacter(char32_t c) {
    return RangeOf(c) != nullptr;
}

// The test for a hidden character has to come first: it turns the tab away before kC0 would name
// it, and it guarantees that RangeOf finds a range further down, where its result is dereferenced
// unchecked.
std::u16string HiddenCharacterName(char32_t c) {
    if (!IsHiddenCharacter(c)) return {};
    if (c < 0x20) return std::u16string(kC0[c]);
    if (c >= 0x7F && c <= 0x9F) return std::u16string(kDeleteAndC1[c - 0x7F]);
    const TNamedRange& range = *RangeOf(c);
    std::u16string name(range.name);
    // The variation selectors are numbered: U+FE00 is VARIATION SELECTOR-1, U+E0100 -17.
    if (name == u"VARIATION SELECTOR") {
        // Numbers run on from one block to the other: U+FE0F is 15 + 1 = 16, U+E0100 is 0 + 17 =
        // 17, and the last, U+E01EF, is 239 + 17 = 256. Three digits are therefore enough below.
        const char32_t n = c - range.first + (range.first == 0xFE00 ? 1 : 17);
        name += u'-';
        if (n >= 100) name += char16_t(u'0' + n / 100);
        // Tested against the whole number, not the digit, so that a zero in the middle stays: 105
        // becomes "-105".
        if (n >= 10) name += char16_t(u'0' + n / 10 % 10);
        name += char16_t(u'0' + n % 10);
    } else if (range.first == 0x180B || range.first == 0x180F) {
        // Counted from U+180B: it gets "-1", and U+180D gets "-3".
        name += u'-';
        // U+180E, the vowel separator, stands between the third and the fourth.
        name += range.first == 0x180F ? u'4' : char16_t(u'1' + (c - 0x180B));
    }
    return name;
}

// Stops at the first hit and builds no list, unlike HiddenCharactersOf, which has to walk the
// whole line. Both must step through the text alike, or a line could be marked with nothing to
// show for it.
bool HoldsHiddenCharacter(std::u16string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        if (!MaybeHidden(line[i])) {
            ++i;
            continue;
        }
        // Left unset on purpose: CodeAt writes it on every path before it is read.
        std::size_t length;
        if (IsHiddenCharacter(CodeAt(line, i, length))) return true;
        i += length;
    }
    return false;
}

// The entries come in ascending order and never overlap, since the scan moves on by the length of
// what it read. WithHiddenCharactersShown depends on that when it copies the text between them.
std::vector<THiddenCharacter> HiddenCharactersOf(std::u16string_view line) {
    std::vector<THiddenCharacter> found;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 1;
        const char32_t c = MaybeHidden(line[i]) ? CodeAt(line, i, length) : line[i];
        if (MaybeHidden(line[i]) && IsHiddenCharacter(c)) found.push_back({i, length, c});
        i += length;
    }
    return found;
}

std::u16string HiddenCharactersText(std::u16string_view line) {
    std::vector<char32_t> distinct;
    for (const THiddenCharacter& hidden : HiddenCharactersOf(line))
        if (std::find(distinct.begin(), distinct.end(), hidden.code) == distinct.end())
            distinct.push_back(hidden.code);
    if (distinct.empty()) return {};
    // Three names make a tooltip line; more would run off the screen.
    constexpr std::size_t kNamed = 3;
    // Four distinct characters are all named, so the tail never says "and 1 more". With five,
    // three are named and "and 2 more" follows.
    const std::size_t named = distinct.size() <= kNamed + 1 ? distinct.size() : kNamed;
    std::u16string text = u"holds ";
    for (std::size_t i = 0; i < named; ++i) {
        if (i != 0) text += u", ";
        text += CodePoint(distinct[i]) + u' ' + HiddenCharacterName(distinct[i]);
    }
    if (named < distinct.size()) text += u" and " + Number(distinct.size() - named) + u" more";
    return text;
}

// Copies the text between the hidden characters unchanged and puts the code point in place of
// each: "12", U+202E, "3" becomes "12[U+202E]3". `from` is the first unit not yet copied.
std::u16string WithHiddenCharactersShown(std::u16string_view text) {
    std::u16string shown;
    std::size_t from = 0;
    for (const THiddenCharacter& hidden : HiddenCharactersOf(text)) {
        shown.append(text.substr(from, hidden.at - from));
        shown += u'[' + CodePoint(hidden.code) + u']';
        from = hidden.at + hidden.length;
    }
    // The rest after the last hidden character, or the whole text when there was none. If the text
    // ends with a hidden character, `from` equals its size, which substr accepts and answers with
    // an empty view.
    shown.append(text.substr(from));
    return shown;
}

}  // namespace varnock
