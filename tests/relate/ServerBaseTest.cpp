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

struct TGo {
    std::string name;
    std::u16string typed;
    std::u16string loaded;
    std::u16string base;
};

class ServerBaseAfterGoTest : public testing::TestWithParam<TGo> {};

TEST_P(ServerBaseAfterGoTest, Base) {
    EXPECT_EQ(ServerBaseAfterGo(GetParam().typed, GetParam().loaded), GetParam().base);
}

// An address with "://" is cut as typed, whatever the browser made of it.
INSTANTIATE_TEST_SUITE_P(
    Go, ServerBaseAfterGoTest,
    testing::Values(
        TGo{"LoginPage", u"https://host/login", u"https://host/login", u"https://host/"},
        TGo{"PortAndPath", u"http://host:8080/a/b", u"http://host:8080/a/b", u"http://host:8080/"},
        TGo{"NoPath", u"https://host", u"https://host", u"https://host/"},
        TGo{"SlashAt9", u"http://h/x", u"http://h/x", u"http://h/"},
        TGo{"LeadingBlanks", u"  https://host/x", u"https://host/x", u"  https:/"},
        TGo{"SchemeAlone", u"https://", u"https:", u"https:///"},
        TGo{"UpperCaseKeptAsTyped", u"HTTP://HOST/x", u"http://host/x", u"HTTP://HOST/"},
        TGo{"OtherSchemeTyped", u"ftp://host/x", u"ftp://host/x", u"ftp://host/"},
        TGo{"IpAndPort", u"127.0.0.1:8080/login", u"http://127.0.0.1:8080/login",
            u"http://127.0.0.1:8080/"},
        TGo{"LocalhostAndPort", u"localhost:8080/login", u"http://localhost:8080/login",
            u"http://localhost:8080/"},
        TGo{"HostAndPath", u"host/login", u"http://host/login", u"http://host/"},
        TGo{"HostAlone", u"host", u"http://host", u"http://host/"},
        TGo{"Ipv6", u"[::1]:8080/x", u"http://[::1]:8080/x", u"http://[::1]:8080/"},
        TGo{"BrowserMadeHttps", u"host/x", u"https://host/x", u"https://host/"},
        TGo{"Empty", u"", u"about:blank", u"/"},
        TGo{"LocalPath", u"/tmp/a.html", u"file:///tmp/a.html", u"/tmp/a.html/"},
        TGo{"BrowserMadeFtp", u"ftp.host/x", u"ftp://ftp.host/x", u"ftp.host/"}),
    [](const testing::TestParamInfo<TGo>& info) { return info.param.name; });

}  // namespace
}  // namespace varnock
