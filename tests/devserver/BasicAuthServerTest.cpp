// A server behind HTTP Basic authentication, over HTTP.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::Not;

class BasicAuthServerTest : public OstraneServerTest {
protected:
    BasicAuthServerTest() : OstraneServerTest(TServerSettings{.basicAuth = true}) {}
};

TEST_F(BasicAuthServerTest, EveryPageAsksForTheAccountFirst) {
    struct TCase {
        const char* name;
        std::optional<std::pair<std::string, std::string>> account;
        int status;
    };
    const std::vector<TCase> cases = {
        {"none", std::nullopt, 401},
        {"wrong password", std::pair<std::string, std::string>{kUser, "wrong"}, 401},
        {"wrong user", std::pair<std::string, std::string>{"root", kPassword}, 401},
        {"the account", std::pair<std::string, std::string>{kUser, kPassword}, 200},
    };
    for (const TCase& c : cases) {
        for (const char* path : {"/login", "/popup-login", "/jquery.min.js", "/plain"}) {
            SCOPED_TRACE(std::string(c.name) + " " + path);
            httplib::Client client = server_.Client();
            if (c.account) client.set_basic_auth(c.account->first, c.account->second);
            const httplib::Result res = client.Get(path);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            EXPECT_EQ(res->has_header("WWW-Authenticate"), c.status == 401);
            if (c.status == 401) {
                EXPECT_EQ(res->get_header_value("WWW-Authenticate"),
                          "Basic realm=\"Ostrane development server\", charset=\"UTF-8\"");
                EXPECT_THAT(res->body, Not(HasSubstr("<form")));
            }
        }
    }
    // Relating needs both: the account and then the login's cookie.
    client_.set_basic_auth(kUser, kPassword);
    const std::string cookie = LogInOk();
    httplib::Client bare = server_.Client();
    const httplib::Result refused =
        bare.Get("//term/object/relateObject.spg?termKey=1&objectKey=2", WithCookie(cookie));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(RelationsJson(cookie), "{\"relations\":[]}\n");
}

}  // namespace
}  // namespace varnock::devserver
