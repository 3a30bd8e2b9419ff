#include <gtest/gtest.h>

#include <string>

#include "ServerBase.h"

namespace varnock {
namespace {

struct TBaseCase {
    const char* name;
    std::u16string address;
    std::u16string base;
};

void PrintTo(const TBaseCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerBaseTest : public testing::TestWithParam<TBaseCase> {};

TEST_P(ServerBaseTest, FromAddress) {
    EXPECT_EQ(ServerBaseFromAddress(GetParam().address), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerBaseTest,
    testing::Values(TBaseCase{"login_page", u"https://host/login", u"https://host/"},
                    TBaseCase{"port_and_path", u"http://host:8080/a/b", u"http://host:8080/"},
                    TBaseCase{"host_only", u"https://host", u"https://host/"},
                    TBaseCase{"short_host", u"http://h/x", u"http://h/"},
                    TBaseCase{"no_scheme", u"host/login", u"host/login/"},
                    TBaseCase{"empty", u"", u"/"}, TBaseCase{"lone_slash", u"/", u"//"},
                    TBaseCase{"leading_spaces", u"  https://host/x", u"  https:/"},
                    TBaseCase{"scheme_only", u"https://", u"https:///"},
                    TBaseCase{"already_a_base", u"https://host/", u"https://host/"},
                    TBaseCase{"slash_at_9", u"12345678/", u"12345678/"},
                    TBaseCase{"slash_at_8", u"1234567/", u"1234567//"},
                    TBaseCase{"non_ascii", u"HTTP://H\u00C9/\U0001F600", u"HTTP://H\u00C9/"}),
    [](const testing::TestParamInfo<TBaseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
