// The server's text codecs and its tokens.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TextCodecs.h"

namespace varnock::devserver {
namespace {

// Checks the helpers against fixed inputs, and the random tokens by their shape. Non-ASCII text is
// written as byte escapes, so the expected bytes do not depend on the source file's encoding.
TEST(TextCodecs, HtmlEscape) {
    EXPECT_EQ(HtmlEscape("a<b>&\"c'\xC3\xA4"), "a&lt;b&gt;&amp;&quot;c&#39;\xC3\xA4");
    EXPECT_EQ(HtmlEscape(""), "");
}

TEST(TextCodecs, JsonString) {
    EXPECT_EQ(JsonString(""), "\"\"");
    EXPECT_EQ(JsonString("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    // The explicit length 7 keeps the leading NUL, which would otherwise end the string at once.
    EXPECT_EQ(JsonString(std::string("\0\x1f\b\f\n\r\t", 7)), "\"\\u0000\\u001f\\b\\f\\n\\r\\t\"");
    EXPECT_EQ(JsonString("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"),
              "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
    EXPECT_EQ(JsonString("\x80|\xC3|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80"),
              "\"\\ufffd|\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|"
              "\\ufffd\\ufffd\\ufffd\\ufffd\"");
}

TEST(TextCodecs, ConstantTimeEquals) {
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    EXPECT_TRUE(ConstantTimeEquals("secret", "secret"));
    EXPECT_FALSE(ConstantTimeEquals("secret", "secreT"));
    EXPECT_FALSE(ConstantTimeEquals("secret", "secret2"));
    EXPECT_FALSE(ConstantTimeEquals("secret", ""));
    // With length 2 the NUL counts; a comparison stopping at it would find the two equal.
    EXPECT_FALSE(ConstantTimeEquals(std::string("a\0", 2), "a"));
}

TEST(TextCodecs, Base64) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64("admin:pw\xff"), "YWRtaW46cHf/");
}

TEST(TextCodecs, RandomHex) {
    // 16 counts bytes, so 32 digits come out.
    const std::string a = RandomHex(16);
    const std::string b = RandomHex(16);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
}  // namespace varnock::devserver
