#include <gtest/gtest.h>

#include "ServerBase.h"

namespace varnock {
namespace {

class ServerBaseTest : public testing::TestWithParam<std::pair<std::u16string, std::u16string>> {};

TEST_P(ServerBaseTest, FromAddress) {
    EXPECT_EQ(ServerBaseFromAddress(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerBaseTest,
    testing::Values(
        std::pair<std::u16string, std::u16string>{u"https://host/login", u"https://host/"},
        std::pair<std::u16string, std::u16string>{u"http://host:8080/a/b", u"http://host:8080/"},
        std::pair<std::u16string, std::u16string>{u"https://host", u"https://host/"},
        std::pair<std::u16string, std::u16string>{u"http://h/x", u"http://h/"},
        std::pair<std::u16string, std::u16string>{u"host/login", u"host/login/"},
        std::pair<std::u16string, std::u16string>{u"", u"/"},
        std::pair<std::u16string, std::u16string>{u"/", u"//"},
        std::pair<std::u16string, std::u16string>{u"  https://host/x", u"  https:/"},
        std::pair<std::u16string, std::u16string>{u"https://", u"https:///"},
        std::pair<std::u16string, std::u16string>{u"https://host/", u"https://host/"},
        std::pair<std::u16string, std::u16string>{u"12345678/", u"12345678/"},
        std::pair<std::u16string, std::u16string>{u"1234567/", u"1234567//"},
        std::pair<std::u16string, std::u16string>{u"HTTP://H\u00C9/\U0001F600",
                                                  u"HTTP://H\u00C9/"}));

}  // namespace
}  // namespace varnock
