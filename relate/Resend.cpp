#include "Resend.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnock {

namespace {

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Digits only, at most `most` of them; nothing otherwise.
std::optional<long long> NumberOf(std::u16string_view text, std::size_t most = 18) {
    // Eighteen digits fit a long long, so the sum cannot overflow at the default limit.
    if (text.empty() || text.size() > most) return std::nullopt;
    long long n = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) return std::nullopt;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// Folds ASCII letters only; other characters compare as they stand.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](auto x, auto y) { return Lower(x) == Lower(y); });
}

// An IMF-fixdate, the form HTTP dates are sent in: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<std::chrono::system_clock::time_point> HttpDateOf(std::u16string_view text) {
    // The length is tested first, so that the fixed positions here and below stay inside the text.
    if (text.size() != 29 || text[3] != u',' || text[4] != u' ' || text[7] != u' ' ||
        text[11] != u' ' || text[16] != u' ' || text[19] != u':' || text[22] != u':' ||
        text.substr(25) != u" GMT")
        return std::nullopt;
    static constexpr std::array<std::u16string_view, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr",
                                                                    u"May", u"Jun", u"Jul", u"Aug",
                                                                    u"Sep", u"Oct", u"Nov", u"Dec"};
    const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
    const auto day = NumberOf(text.substr(5, 2));
    const auto year = NumberOf(text.substr(12, 4));
    const auto hour = NumberOf(text.substr(17, 2));
    const auto minute = NumberOf(text.substr(20, 2));
    const auto second = NumberOf(text.substr(23, 2));
    // A second of 60 is let through for a leap second; in the sum it becomes the first second of
    // the next minute.
    if (month == kMonths.end() || !day || !year || !hour || !minute || !second || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year(int(*year)), std::chrono::month(unsigned(month - kMonths.begin() + 1)),
        std::chrono::day(unsigned(*day))};
    // Catches a day the month does not have, such as 30 Feb, and day 0.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

// Views into the URL given to PartsOf, which must outlive them. The query keeps its question mark,
// so "/a?" and "/a" differ.
struct TUrlParts {
    std::u16string_view scheme, authority, path, query;
};

TUrlParts PartsOf(std::u16string_view url) {
    TUrlParts parts;
    // A failed find gives npos, which min turns into the end of the text. The fragment is cut
    // first, since it may itself hold "://", a slash or a question mark.
    url = url.substr(0, std::min(url.size(), url.find(u'#')));
    const auto colon = url.find(u"://");
    if (colon != std::u16string_view::npos) {
        parts.scheme = url.substr(0, colon);
        url.remove_prefix(colon + 3);
        const auto end = std::min(url.size(), url.find_first_of(u"/?"));
        parts.authority = url.substr(0, end);
        url.remove_prefix(end);
    }
    const auto question = url.find(u'?');
    parts.path = url.substr(0, std::min(url.size(), question));
    if (question != std::u16string_view::npos) parts.query = url.substr(question);
    return parts;
}

// "/a//b/" becomes "/a/b/": runs collapse, but a slash at the end stays.
std::u16string WithSingleSlashes(std::u16string_view path) {
    std::u16string out;
    for (char16_t c : path)
        if (c != u'/' || out.empty() || out.back() != u'/') out += c;
    return out;
}

}  // namespace

// Takes both forms of the header, a number of seconds or a date; text in neither form gives
// nothing, just as an empty header does.
std::optional<std::chrono::seconds> RetryAfterOf(std::u16string_view header,
                                                 std::chrono::system_clock::time_point now) {
    header = Trimmed(header);
    if (header.empty()) return std::nullopt;
    if (IsDigit(header.front())) {
        // More digits than any wait worth telling apart: a very long wait.
        if (header.size() > 9 && std::all_of(header.begin(), header.end(), IsDigit))
            return std::chrono::seconds(999'999'999);
        if (const auto n = NumberOf(header)) return std::chrono::seconds(*n);
        return std::nullopt;
    }
    const auto date = HttpDateOf(header);
    if (!date) return std::nullopt;
    if (*date <= now) return std::chrono::seconds(0);
    // Rounded up, so that the wait does not end before the date: 1.2 s left gives 2 s.
    return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

// The wait doubles from one second, plus up to a quarter at random, so that requests that failed
// together do not all return together. Three tries and a random of 0.5 give 4000 * 1.125 = 4500
// ms. Zero tries count as one, and the cap of 16 doublings keeps the shift in range.
std::chrono::milliseconds BackoffOf(unsigned tries, double random) {
    const unsigned doublings = std::min(tries == 0 ? 0u : tries - 1, 16u);
    const double base = 1000.0 * double(1u << doublings);
    return std::chrono::milliseconds(std::llround(base * (1.0 + std::clamp(random, 0.0, 1.0) / 4)));
}

// A change between http and https, the letter case of the host, doubled slashes and the fragment
// do not matter; the rest of the path and the query must match exactly. A URL without a scheme
// never matches.
bool KeepsRequest(std::u16string_view requested, std::u16string_view final) {
    const TUrlParts a = PartsOf(requested), b = PartsOf(final);
    const auto web = [](std::u16string_view scheme) {
        return SameIgnoringCase(scheme, u"http") || SameIgnoringCase(scheme, u"https");
    };
    return web(a.scheme) && web(b.scheme) && SameIgnoringCase(a.authority, b.authority) &&
           WithSingleSlashes(a.path) == WithSingleSlashes(b.path) && a.query == b.query;
}

std::u16string_view HostOf(std::u16string_view url) {
    std::u16string_view authority = PartsOf(url).authority;
    if (const auto at = authority.rfind(u'@'); at != std::u16string_view::npos)
        authority.remove_prefix(at + 1);
    return authority;
}

std::optional<std::u16string> SignOnHostOf(const TAnswer& answer) {
    if (!RedirectedAway(answer)) return std::nullopt;
    const auto to = HostOf(answer.redirectedTo);
    if (to.empty() || SameIgnoringCase(to, HostOf(answer.requested))) return std::nullopt;
    return std::u16string(to);
}

bool AsksForLogin(const TAnswer& answer) {
    return answer.status == 401 || RedirectedAway(answer) || IsLoginPage(answer);
}

}  // namespace varnock
