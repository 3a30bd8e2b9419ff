/*
 * Turns raw fuzz bytes into UTF-16 text and gives the fuzz targets independent readings of UTF-8
 * and of script string literals to compare results with. A target takes its texts from a
 * TTextReader, whose position only moves forward, and passes each property to Require, which
 * aborts on the first that fails. The two decoders return nothing for malformed input instead of
 * repairing it, and both build their output through AppendCodePoint. The functions share no state,
 * so they may be called in any order.
 */
#include "FuzzText.h"

#include <cstdio>
#include <cstdlib>

namespace varnock::fuzz {

namespace {

// FF D8 00 in the input thus reads as the single unit U+D800.
constexpr std::uint8_t kUnitEscape = 0xFF;
constexpr std::uint8_t kTextBreak = 0xFE;

constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// -1 marks a character that is no hex digit, so callers must test the sign before using the value.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsOctal(char16_t c) {
    return c >= u'0' && c <= u'7';
}

// Exactly `count` hex digits at `at`, moved past them.
std::optional<char32_t> ReadHex(std::u16string_view s, std::size_t& at, std::size_t count) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
        // Too few digits fail just as a wrong one does. The position then stays at the offending
        // place, which does no harm as the callers give up.
        if (at >= s.size() || HexValue(s[at]) < 0) return std::nullopt;
        value = value * 16 + char32_t(HexValue(s[at]));
    }
    return value;
}

}  // namespace

std::u16string TTextReader::Read(bool stopAtBreak) {
    std::u16string text;
    while (!AtEnd()) {
        const std::uint8_t b = data_[at_++];
        // Only a byte in leading position can end a text; FE inside an escape is data, so FF FE 00
        // reads as U+FE00.
        if (b == kTextBreak && stopAtBreak) break;
        if (b == kUnitEscape) {
            // An escape cut off by the end of the input is dropped with what is left: 41 FF D8
            // reads as "A". Moving to the end makes AtEnd true for the next read.
            if (data_.size() - at_ < 2) {
                at_ = data_.size();
                break;
            }
            text += char16_t(data_[at_] << 8 | data_[at_ + 1]);
            at_ += 2;
        } else {
            text += char16_t(b);
        }
    }
    return text;
}

std::u16string TTextReader::Text() {
    return Read(true);
}

std::u16string TTextReader::Rest() {
    return Read(false);
}

std::string Hex(std::u16string_view text) {
    std::string out;
    // Room for a space, four digits and the closing NUL; a UTF-16 unit never needs more than four.
    char unit[8];
    for (const char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", unsigned(c));
        out += unit;
    }
    return out;
}

void Require(bool holds, const char* what, std::u16string_view detail) {
    // Returns before the detail is formatted, so a property that holds costs almost nothing on
    // each input.
    if (holds) return;
    std::fprintf(stderr, "PROPERTY FAILED: %s\n  [%s]\n", what, Hex(detail).c_str());
    std::abort();
}

std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length;
        char32_t cp;
        // The smallest value that needs this many bytes. It exposes overlong forms: C0 80 decodes
        // to 0, below the 0x80 of two bytes.
        char32_t least;
        if (lead < 0x80) {
            length = 1, cp = lead, least = 0;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        // i is below the size here, so the subtraction cannot wrap; the test keeps the loop below
        // inside the input.
        if (bytes.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            cp = cp << 6 | (next & 0x3F);
        }
        // Checked on the finished value: F4 90 80 80 gives 0x110000, past the last code point, and
        // ED A0 80 gives the surrogate D800.
        if (cp < least || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp))
            return std::nullopt;
        AppendCodePoint(out, cp);
        i += length;
    }
    return out;
}

std::u16string WithLoneSurrogatesReplaced(std::u16string_view text) {
    std::u16string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A proper pair is stepped over whole, or its low half would be replaced in the next
        // round. D800 D83D DE00 becomes FFFD D83D DE00, and the length never changes.
        if (IsHighSurrogate(out[i]) && i + 1 < out.size() && IsLowSurrogate(out[i + 1]))
            ++i;
        else if (IsHighSurrogate(out[i]) || IsLowSurrogate(out[i]))
            out[i] = u'\uFFFD';
    }
    return out;
}

std::optional<TScriptString> ReadScriptString(std::u16string_view s, std::size_t at) {
    if (at >= s.size() || s[at] != u'"') return std::nullopt;
    ++at;
    std::u16string value;
    while (at < s.size()) {
        // Moves past the character at once, so at the closing quote the position is already the
        // end to return.
        const char16_t c = s[at++];
        if (c == u'"') return TScriptString{value, at};
        // CR and LF end a line, and a string literal cannot span lines; U+2028/9 may stand raw.
        if (c == u'\r' || c == u'\n') return std::nullopt;
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (at == s.size()) return std::nullopt;
        const char16_t e = s[at++];
        switch (e) {
            case u'b':
                value += u'\b';
                break;
            case u't':
                value += u'\t';
                break;
            case u'n':
                value += u'\n';
                break;
            case u'v':
                value += u'\v';
                break;
            case u'f':
                value += u'\f';
                break;
            case u'r':
                value += u'\r';
                break;
            case u'\r':  // line continuations add nothing
                // CR LF is one line break; without this step the LF would be read as a raw line
                // end and the literal refused.
                if (at < s.size() && s[at] == u'\n') ++at;
                break;
            case u'\n':
            case u'\u2028':
            case u'\u2029':
                break;
            case u'x': {
                const auto v = ReadHex(s, at, 2);
                if (!v) return std::nullopt;
                value += char16_t(*v);
                break;
            }
            case u'u': {
                std::optional<char32_t> v;
                if (at < s.size() && s[at] == u'{') {
                    const std::size_t digits = ++at;
                    char32_t cp = 0;
                    for (; at < s.size() && HexValue(s[at]) >= 0; ++at) {
                        cp = cp * 16 + char32_t(HexValue(s[at]));
                        // Tested after every digit, so the value cannot overflow however many
                        // digits follow; leading zeros are harmless.
                        if (cp > 0x10FFFF) return std::nullopt;
                    }
                    if (at == digits || at == s.size() || s[at] != u'}') return std::nullopt;
                    ++at;
                    v = cp;
                } else {
                    v = ReadHex(s, at, 4);
                }
                if (!v) return std::nullopt;
                AppendCodePoint(value, *v);
                break;
            }
            default:
                if (IsOctal(e)) {
                    // Legacy octal escapes, as sloppy-mode page scripts still read them;
                    // "\0" alone is NUL.
                    unsigned v = e - u'0';
                    // Keeps the value within 255: "\377" takes three digits, while "\477" takes
                    // two, giving 39, and leaves the last 7 as plain text.
                    const int more = e <= u'3' ? 2 : 1;
                    for (int k = 0; k < more && at < s.size() && IsOctal(s[at]); ++k)
                        v = v * 8 + (s[at++] - u'0');
                    value += char16_t(v);
                } else {
                    value += e;  // \" \\ \' \8 \9 and every other character stand for themselves
                }
        }
    }
    // The text ran out before a closing quote.
    return std::nullopt;
}

}  // namespace varnock::fuzz
