/*
 * Checks two decisions about an address: whether it is a web address, and whether GO may open it.
 * Every case runs through both functions, and they differ only for local files and about:blank.
 */
#include <gtest/gtest.h>

#include <string>

#include "ServerBase.h"

namespace varnock {
namespace {

struct TAddress {
    std::string name;
    std::u16string loaded;
    // Has to be declared before goes, whose default reads it, as members are initialised in order
    // of declaration. A row with one flag expects the same of both functions; File gives false,
    // true.
    bool opens;
    // GO opens it: a web address, a local file, or nothing.
    bool goes = opens;
};

class WebAddressTest : public testing::TestWithParam<TAddress> {};

TEST_P(WebAddressTest, Opens) {
    EXPECT_EQ(IsWebAddress(GetParam().loaded), GetParam().opens);
    EXPECT_EQ(GoMayOpen(GetParam().loaded), GetParam().goes);
}

// Addresses as the browser read them from the typed text.
INSTANTIATE_TEST_SUITE_P(
    Loaded, WebAddressTest,
    testing::Values(
        TAddress{"Http", u"http://127.0.0.1:8080/login", true},
        TAddress{"Https", u"https://host/", true}, TAddress{"UpperCase", u"HTTP://HOST/", true},
        TAddress{"MixedCase", u"hTtPs://host/", true}, TAddress{"SchemeAlone", u"https:", true},
        TAddress{"Ftp", u"ftp://x", false}, TAddress{"File", u"file:///etc/passwd", false, true},
        TAddress{"Script", u"javascript:alert(1)", false},
        TAddress{"Data", u"data:text/html,<p>hi</p>", false},
        TAddress{"Blank", u"about:blank", false, true}, TAddress{"WebSocket", u"ws://host/", false},
        TAddress{"LongerScheme", u"httpx://host/", false},
        TAddress{"SchemeInThePath", u"view-source:http://host/", false},
        TAddress{"NoScheme", u"http", false}, TAddress{"Empty", u"", false}),
    [](const testing::TestParamInfo<TAddress>& info) { return info.param.name; });

}  // namespace
}  // namespace varnock
