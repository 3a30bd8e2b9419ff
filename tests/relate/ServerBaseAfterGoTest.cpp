#include <gtest/gtest.h>

#include <string>

#include "ServerBase.h"

namespace varnock {
namespace {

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
        TGo{"BrowserMadeFtp", u"ftp.host/x", u"ftp://ftp.host/x", u"ftp.host/"},
        // The box shows no user name nor password: the pane keeps the login they made.
        TGo{"UserAndPassword", u"http://tester:s3cret@127.0.0.1:41000/login",
            u"http://tester:s3cret@127.0.0.1:41000/login", u"http://127.0.0.1:41000/"},
        TGo{"UserAlone", u"https://tester@host/x", u"https://tester@host/x", u"https://host/"},
        TGo{"EmptyUserInfo", u"http://@host/x", u"http://host/x", u"http://host/"},
        TGo{"AtInPassword", u"http://u:p@ss@host:8080/x", u"http://u:p%40ss@host:8080/x",
            u"http://host:8080/"},
        TGo{"UserInfoWithoutPath", u"https://u:p@host", u"https://u:p@host", u"https://host/"},
        TGo{"AtAfterTheHostKept", u"https://host/login?next=a@b", u"https://host/login?next=a@b",
            u"https://host/"},
        TGo{"BrowserMadeWithUserInfo", u"tester@127.0.0.1:8080/login",
            u"http://tester@127.0.0.1:8080/login", u"http://127.0.0.1:8080/"}),
    [](const testing::TestParamInfo<TGo>& info) { return info.param.name; });

}  // namespace
}  // namespace varnock
