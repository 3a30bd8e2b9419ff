#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "RelateRequest.h"

namespace varnock {
namespace {

struct ScriptCase {
    const char* name;
    std::u16string url;
    std::u16string literal;  // what stands between the quotes
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildRelateScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(BuildRelateScriptTest, Script) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(BuildRelateScript(c.url), u"$.ajax({url: \"" + c.literal + u"\"});");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRelateScriptTest,
    testing::Values(
        ScriptCase{"plain", u"https://host//term/object/relateObject.spg?termKey=1&objectKey=2",
                   u"https://host//term/object/relateObject.spg?termKey=1&objectKey=2"},
        ScriptCase{"empty", u"", u""},
        ScriptCase{"quote_in_base", u"https://ho\"st/\"});alert(1);//",
                   u"https://ho\\\"st/\\\"});alert(1);//"},
        ScriptCase{"backslash", u"a\\b\\\"", u"a\\\\b\\\\\\\""},
        ScriptCase{"line_terminators", u"a\rb\nc\u2028d\u2029e", u"a\\rb\\nc\\u2028d\\u2029e"},
        ScriptCase{"controls", std::u16string(1, u'\0') + u"\t\x1F\x7F\u0085",
                   u"\\u0000\\u0009\\u001F\x7F\u0085"},
        ScriptCase{"apostrophe_and_unicode_unchanged", u"'\u00E9\U0001F600<>",
                   u"'\u00E9\U0001F600<>"}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
