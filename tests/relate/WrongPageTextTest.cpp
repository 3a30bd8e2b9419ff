/*
 * Checks the messages for a pane that shows the wrong page: one of another host or port, or one
 * without jQuery. Each case holds a callable that makes the message and the full text expected, so
 * that one test body serves functions with different arguments. Elsewhere builds the callable for
 * the first kind, passing scheme, host and port through PageHostText on the way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ServerBase.h"

namespace varnock {
namespace {

struct TText {
    std::string name;
    // Called in the test body, so the text is made while the test runs and not when the table of
    // cases is built.
    std::function<std::u16string()> make;
    std::u16string text;
};

class WrongPageTextTest : public testing::TestWithParam<TText> {};

TEST_P(WrongPageTextTest, Text) {
    EXPECT_EQ(GetParam().make(), GetParam().text);
}

std::function<std::u16string()> Elsewhere(std::u16string scheme, std::u16string host, int port,
                                          std::u16string base, TRelateMode mode) {
    // Captures by copy, because the callable outlives the parameters of this function.
    return [=] { return ElsewherePageText(PageHostText(scheme, host, port), base, mode); };
}

constexpr auto kRelate = TRelateMode::Relate;

// A port of -1 adds nothing to the host, nor does 443 on https, but 80 on https is shown as
// "sso.example:80". An IPv6 host gets brackets, which keep its colons apart from the port's: "::1"
// with 8080 reads "[::1]:8080". The Unrelate cases show that the button named at the end follows
// the mode.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrongPageTextTest,
    testing::Values(
        TText{"SignOnPage", Elsewhere(u"https", u"sso.example", -1, u"http://host/", kRelate),
              u"The pane shows a page of sso.example, not of http://host/: log in there, come "
              u"back to the server's page and press Relate."},
        TText{"OtherPort",
              Elsewhere(u"http", u"127.0.0.1", 41000, u"http://127.0.0.1:40000/", kRelate),
              u"The pane shows a page of 127.0.0.1:41000, not of http://127.0.0.1:40000/: log in "
              u"there, come back to the server's page and press Relate."},
        TText{"Unrelate",
              Elsewhere(u"https", u"sso.example", -1, u"https://host/", TRelateMode::Unrelate),
              u"The pane shows a page of sso.example, not of https://host/: log in there, come "
              u"back to the server's page and press Unrelate."},
        // The scheme's own port is no part of the host's name, another scheme's is.
        TText{"HttpsOwnPort", Elsewhere(u"https", u"sso.example", 443, u"http://h/", kRelate),
              u"The pane shows a page of sso.example, not of http://h/: log in there, come back "
              u"to the server's page and press Relate."},
        TText{"HttpPortOnHttps", Elsewhere(u"https", u"sso.example", 80, u"http://h/", kRelate),
              u"The pane shows a page of sso.example:80, not of http://h/: log in there, come "
              u"back to the server's page and press Relate."},
        TText{"Ipv6", Elsewhere(u"http", u"::1", 8080, u"http://h/", kRelate),
              u"The pane shows a page of [::1]:8080, not of http://h/: log in there, come back "
              u"to the server's page and press Relate."},
        TText{"NoJqueryRelate", [] { return NoJqueryPageText(kRelate); },
              u"The page shown has no jQuery: open a page of the Ostrane server and press "
              u"Relate."},
        TText{"NoJqueryUnrelate", [] { return NoJqueryPageText(TRelateMode::Unrelate); },
              u"The page shown has no jQuery: open a page of the Ostrane server and press "
              u"Unrelate."}),
    [](const testing::TestParamInfo<TText>& info) { return info.param.name; });

}  // namespace
}  // namespace varnock
