#include "ServerBase.h"

namespace varnock {

namespace {

// The base without "user:password@" in front of its host: up to the last "@" of the authority,
// as a browser reads it, so that an "@" in the password goes too.
std::u16string WithoutUserInfo(std::u16string base) {
    const std::size_t scheme = base.find(u"://");
    if (scheme == std::u16string::npos) return base;
    const std::size_t begin = scheme + 3;
    const std::size_t end = std::min(base.find(u'/', begin), base.size());
    const std::size_t at = std::u16string_view(base).substr(begin, end - begin).rfind(u'@');
    if (at != std::u16string_view::npos) base.erase(begin, at + 1);
    return base;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool SameIgnoringCase(std::u16string_view text, std::u16string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != lower[i]) return false;
    return true;
}

std::u16string_view SchemeOf(std::u16string_view url) {
    const std::size_t colon = url.find(u':');
    return colon == std::u16string_view::npos ? std::u16string_view() : url.substr(0, colon);
}

}  // namespace

std::u16string ServerBaseFromAddress(std::u16string_view address) {
    constexpr std::size_t kSearchFrom = 8;  // zero-based: position 9
    const std::size_t slash =
        address.size() > kSearchFrom ? address.find(u'/', kSearchFrom) : std::u16string_view::npos;
    if (slash != std::u16string_view::npos) return std::u16string(address.substr(0, slash + 1));
    std::u16string base(address);
    base += u'/';
    return base;
}

std::u16string ServerBaseAfterGo(std::u16string_view typed, std::u16string_view loaded) {
    if (typed.find(u"://") == std::u16string_view::npos && IsWebAddress(loaded))
        return WithoutUserInfo(ServerBaseFromAddress(loaded));
    return WithoutUserInfo(ServerBaseFromAddress(typed));
}

bool IsWebAddress(std::u16string_view loaded) {
    const std::u16string_view scheme = SchemeOf(loaded);
    return SameIgnoringCase(scheme, u"http") || SameIgnoringCase(scheme, u"https");
}

bool GoMayOpen(std::u16string_view loaded) {
    const std::u16string_view scheme = SchemeOf(loaded);
    return IsWebAddress(loaded) || SameIgnoringCase(scheme, u"file") ||
           SameIgnoringCase(loaded, u"about:blank");
}

std::u16string PageHostText(std::u16string_view scheme, std::u16string_view host, int port) {
    std::u16string text;
    const bool ipv6 = host.find(u':') != std::u16string_view::npos;
    if (ipv6) text += u'[';
    text += host;
    if (ipv6) text += u']';
    const int schemesOwn = SameIgnoringCase(scheme, u"https")  ? 443
                           : SameIgnoringCase(scheme, u"http") ? 80
                                                               : -1;
    if (port >= 0 && port != schemesOwn) {
        text += u':';
        for (const char c : std::to_string(port)) text += char16_t(c);
    }
    return text;
}

std::u16string ElsewherePageText(std::u16string_view pageHost, std::u16string_view base,
                                 TRelateMode mode) {
    std::u16string text = u"The pane shows a page of ";
    text += pageHost;
    text += u", not of ";
    text += base;
    text += u": log in there, come back to the server's page and press ";
    text += ModeName(mode);
    text += u'.';
    return text;
}

std::u16string NoJqueryPageText(TRelateMode mode) {
    std::u16string text =
        u"The page shown has no jQuery: open a page of the Ostrane server and press ";
    text += ModeName(mode);
    text += u'.';
    return text;
}

}  // namespace varnock
