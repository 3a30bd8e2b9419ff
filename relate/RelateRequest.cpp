/*
 * Turns a pair of keys into a request URL, and a URL into a script statement that fetches it. The
 * keys are percent-encoded as they are appended, while the base is copied as it stands; the
 * finished URL is then escaped once more, for the string literal it sits in. Both escapers append
 * to the caller's string and copy runs of plain characters whole, stopping only at those that need
 * work.
 */
#include "RelateRequest.h"

namespace varnock {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

constexpr bool IsUnreserved(char32_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

constexpr bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// U+2028 and U+2029 are line terminators in JavaScript, and before ES2019 a raw one inside a
// string literal was a syntax error.
constexpr bool NeedsScriptEscape(char16_t c) {
    return c < 0x20 || c == u'\\' || c == u'"' || c == u'\u2028' || c == u'\u2029';
}

// `byte` must be at most 0xFF, since its high half indexes the sixteen digits.
void AppendPercentByte(std::u16string& out, unsigned byte) {
    out += u'%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

}  // namespace

void AppendPercentEncoded(std::u16string& out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Keys are mostly digits: copy each run of unreserved characters at once.
        std::size_t run = i;
        while (run < text.size() && IsUnreserved(text[run])) ++run;
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            if (i == text.size()) break;
        }
        char32_t cp = text[i];
        if (cp < 0x80) {
            AppendPercentByte(out, unsigned(cp));
            continue;
        }
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, sent as %F0%9F%98%80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            cp = 0xFFFD;
        }
        // The lead byte tells the sequence's length by its high bits, and each later byte carries
        // six bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, so %C3%A9.
        if (cp < 0x800) {
            AppendPercentByte(out, 0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            AppendPercentByte(out, 0xE0 | (cp >> 12));
            AppendPercentByte(out, 0x80 | ((cp >> 6) & 0x3F));
        } else {
            AppendPercentByte(out, 0xF0 | (cp >> 18));
            AppendPercentByte(out, 0x80 | ((cp >> 12) & 0x3F));
            AppendPercentByte(out, 0x80 | ((cp >> 6) & 0x3F));
        }
        AppendPercentByte(out, 0x80 | (cp & 0x3F));
    }
}

std::u16string BuildRelateUrl(std::u16string_view base, TRelateMode mode, const TRelatePair& pair) {
    constexpr std::u16string_view kPath = u"/term/object/";
    constexpr std::u16string_view kUnrelatePrefix = u"un";
    constexpr std::u16string_view kSegment = u"relateObject.spg?termKey=";
    constexpr std::u16string_view kObjectKey = u"&objectKey=";

    std::u16string url;
    // Three units for each key unit are enough for ASCII; other characters take up to nine, and
    // then the string grows by itself.
    url.reserve(base.size() + kPath.size() + kUnrelatePrefix.size() + kSegment.size() +
                kObjectKey.size() + 3 * (pair.termKey.size() + pair.objectKey.size()));
    url += base;
    url += kPath;
    if (mode == TRelateMode::Unrelate) url += kUnrelatePrefix;
    url += kSegment;
    AppendPercentEncoded(url, pair.termKey);
    url += kObjectKey;
    AppendPercentEncoded(url, pair.objectKey);
    return url;
}

void AppendScriptStringContent(std::u16string& out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t run = i;
        while (run < text.size() && !NeedsScriptEscape(text[run])) ++run;
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            if (i == text.size()) break;
        }
        switch (const char16_t c = text[i]) {
            case u'\\':
                out += u"\\\\";
                break;
            case u'"':
                out += u"\\\"";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\u2028':
                out += u"\\u2028";
                break;
            case u'\u2029':
                out += u"\\u2029";
                break;
            default:
                out += u"\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
        }
    }
}

std::u16string BuildRelateScript(std::u16string_view url) {
    constexpr std::u16string_view kHead = u"$.ajax({url: \"";
    constexpr std::u16string_view kTail = u"\"});";
    std::u16string script;
    // The 8 spare units leave room for a few escapes; percent-encoded keys need none, as they hold
    // no quote, backslash or control character.
    script.reserve(kHead.size() + url.size() + kTail.size() + 8);
    script += kHead;
    AppendScriptStringContent(script, url);
    script += kTail;
    return script;
}

}  // namespace varnock
