#include <gtest/gtest.h>

#include "RelateRequest.h"

namespace varnock {
namespace {

struct UrlCase {
    const char* name;
    std::u16string base;
    TRelateMode mode;
    TRelatePair pair;
    std::u16string url;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildRelateUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(BuildRelateUrlTest, Url) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(BuildRelateUrl(c.base, c.mode, c.pair), c.url);
}

constexpr auto R = TRelateMode::Relate;
constexpr auto U = TRelateMode::Unrelate;

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRelateUrlTest,
    testing::Values(
        UrlCase{"doubled_slash",
                u"https://host/",
                R,
                {u"847", u"2582"},
                u"https://host//term/object/relateObject.spg?termKey=847&objectKey=2582"},
        UrlCase{"unrelate",
                u"https://host/",
                U,
                {u"847", u"2582"},
                u"https://host//term/object/unrelateObject.spg?termKey=847&objectKey=2582"},
        UrlCase{"edited_base_without_slash",
                u"http://h:8080",
                R,
                {u"1", u"2"},
                u"http://h:8080/term/object/relateObject.spg?termKey=1&objectKey=2"},
        UrlCase{"empty_base",
                u"",
                U,
                {u"1", u"2"},
                u"/term/object/unrelateObject.spg?termKey=1&objectKey=2"},
        UrlCase{"empty_keys",
                u"/",
                R,
                {u"", u""},
                u"//term/object/relateObject.spg?termKey=&objectKey="},
        UrlCase{"empty_object_key",
                u"/",
                R,
                {u"847", u""},
                u"//term/object/relateObject.spg?termKey=847&objectKey="},
        UrlCase{"unreserved_kept",
                u"",
                R,
                {u"AZaz09-._~", u"x"},
                u"/term/object/relateObject.spg?termKey=AZaz09-._~&objectKey=x"},
        UrlCase{"reserved_encoded",
                u"",
                R,
                {u"a b&c=d#e", u"\"'+/?%"},
                u"/term/object/relateObject.spg?termKey=a%20b%26c%3Dd%23e"
                u"&objectKey=%22%27%2B%2F%3F%25"},
        UrlCase{"controls_encoded",
                u"",
                R,
                {u"\t\r\n", std::u16string(1, u'\0') + u"\x7F"},
                u"/term/object/relateObject.spg?termKey=%09%0D%0A&objectKey=%00%7F"},
        UrlCase{"non_ascii",
                u"",
                R,
                {u"\u00E9", u"\u20AC\u00A0"},
                u"/term/object/relateObject.spg?termKey=%C3%A9&objectKey=%E2%82%AC%C2%A0"},
        UrlCase{"emoji_is_four_bytes",
                u"",
                R,
                {u"\U0001F600", u"\U0010FFFF"},
                u"/term/object/relateObject.spg?termKey=%F0%9F%98%80&objectKey=%F4%8F%BF%BF"},
        UrlCase{"lone_surrogates",
                u"",
                R,
                {u"a\xD800z", u"\xDC00\xD83D"},
                u"/term/object/relateObject.spg?termKey=a%EF%BF%BDz"
                u"&objectKey=%EF%BF%BD%EF%BF%BD"},
        UrlCase{"base_untouched",
                u" h\u00E9\"/",
                R,
                {u"1", u"2"},
                u" h\u00E9\"//term/object/relateObject.spg?termKey=1&objectKey=2"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(BuildRelateUrlTest, EncodedKeysAddNoQueryKey) {
    const std::u16string url = BuildRelateUrl(u"https://host/", R, {u"1&objectKey=9", u"2#3"});
    const auto query = url.substr(url.find(u'?') + 1);
    EXPECT_EQ(query, u"termKey=1%26objectKey%3D9&objectKey=2%233");
}

}  // namespace
}  // namespace varnock
