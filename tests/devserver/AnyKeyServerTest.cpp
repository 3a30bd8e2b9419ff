// A server that knows every key: how keys of every kind travel and show, over HTTP.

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

class AnyKeyServerTest : public OstraneServerTest {
protected:
    AnyKeyServerTest() : OstraneServerTest(TServerSettings{.anyKeyKnown = true}) {}
};

struct TDecodingCase {
    const char* name;
    const char* query;  // as sent, after "?"
    TRelation expected;
};

TEST_F(AnyKeyServerTest, KeysArriveAsPercentDecodedText) {
    const std::vector<TDecodingCase> cases = {
        {"digits", "termKey=847&objectKey=2582", {"847", "2582"}},
        {"space as %20", "termKey=a%20b&objectKey=%20", {"a b", " "}},
        {"plus as %2B", "termKey=a%2Bb&objectKey=%2B", {"a+b", "+"}},
        {"raw plus is a space", "termKey=a+b&objectKey=1", {"a b", "1"}},
        {"ampersand", "termKey=a%26b&objectKey=%26objectKey%3D9", {"a&b", "&objectKey=9"}},
        {"hash", "termKey=%23&objectKey=a%23b", {"#", "a#b"}},
        {"percent", "termKey=%25&objectKey=100%2541", {"%", "100%41"}},
        {"reserved", "termKey=%3B%2F%3F%3A%40%3D&objectKey=%2C%24", {";/?:@=", ",$"}},
        {"unreserved kept", "termKey=A-z_0.9~&objectKey=-", {"A-z_0.9~", "-"}},
        {"quotes and angles", "termKey=%22%27%3C%3E&objectKey=%5C", {"\"'<>", "\\"}},
        {"UTF-8",
         "termKey=%C3%A4%C3%B6%C3%BC%C3%9F&objectKey=%E2%82%AC%F0%9F%98%80",
         {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"lowercase hex", "termKey=%c3%a4&objectKey=%e2%82%ac", {"\xC3\xA4", "\xE2\x82\xAC"}},
        {"empty term key", "termKey=&objectKey=5", {"", "5"}},
        {"empty object key", "termKey=5&objectKey=", {"5", ""}},
        {"both empty", "termKey=&objectKey=", {"", ""}},
        {"other order", "objectKey=2&termKey=1", {"1", "2"}},
        {"extra parameter", "termKey=1&x=y&objectKey=2", {"1", "2"}},
    };
    const std::string cookie = LogInOk();
    for (const TDecodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* action : {"relate", "unrelate"}) {
            const std::string target =
                std::string("//term/object/") + action + "Object.spg?" + c.query;
            const httplib::Result res = client_.Get(target, WithCookie(cookie));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->body, std::string("{\"result\":\"") + action +
                                     "d\",\"termKey\":" + JsonString(c.expected.first) +
                                     ",\"objectKey\":" + JsonString(c.expected.second) +
                                     ",\"changed\":true}\n");
            if (std::string(action) == "relate") {
                EXPECT_EQ(server_.Ostrane().Relations(), std::vector<TRelation>{c.expected});
            } else {
                EXPECT_TRUE(server_.Ostrane().Relations().empty());
            }
        }
    }
}

TEST_F(AnyKeyServerTest, RelationsJsonIsSortedAndEscaped) {
    const std::string cookie = LogInOk();
    for (const char* query :
         {"termKey=b&objectKey=2", "termKey=a&objectKey=9", "termKey=b&objectKey=10",
          "termKey=q%22b%5Cs%2Fe%0A%0D%09%01%7F&objectKey=%C3%A4%E2%82%AC",
          "termKey=&objectKey=", "termKey=%FF&objectKey=x"}) {
        ASSERT_EQ(
            client_.Get(std::string("/term/object/relateObject.spg?") + query, WithCookie(cookie))
                ->status,
            200);
    }
    const httplib::Result res = client_.Get("/api/relations", WithCookie(cookie));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("application/json"));
    EXPECT_EQ(res->body,
              "{\"relations\":["
              "{\"termKey\":\"\",\"objectKey\":\"\"},"
              "{\"termKey\":\"a\",\"objectKey\":\"9\"},"
              "{\"termKey\":\"b\",\"objectKey\":\"10\"},"
              "{\"termKey\":\"b\",\"objectKey\":\"2\"},"
              "{\"termKey\":\"q\\\"b\\\\s/e\\n\\r\\t\\u0001\x7F\","
              "\"objectKey\":\"\xC3\xA4\xE2\x82\xAC\"},"
              "{\"termKey\":\"\\ufffd\",\"objectKey\":\"x\"}"
              "]}\n");
}

TEST_F(AnyKeyServerTest, HomeListsTheRelationsHtmlEscaped) {
    const std::string cookie = LogInOk();
    httplib::Result home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_THAT(home->body, HasSubstr("<span id=\"relation-count\">0</span> relations"));

    for (const char* query :
         {"termKey=847&objectKey=2582", "termKey=%3Cb%3Ex%3C%2Fb%3E&objectKey=%26amp%3B%22%27"}) {
        ASSERT_EQ(
            client_.Get(std::string("//term/object/relateObject.spg?") + query, WithCookie(cookie))
                ->status,
            200);
    }
    home = client_.Get("/", WithCookie(cookie));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_THAT(home->get_header_value("Cache-Control"), HasSubstr("no-store"));
    EXPECT_THAT(home->body, HasSubstr("<span id=\"relation-count\">2</span> relations"));
    EXPECT_THAT(home->body, HasSubstr("<tr><td>847</td><td>2582</td></tr>"));
    EXPECT_THAT(home->body,
                HasSubstr("<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>&amp;amp;&quot;&#39;</td></tr>"));
    EXPECT_THAT(home->body, Not(HasSubstr("<b>x")));
}

TEST_F(AnyKeyServerTest, LogHasOneLinePerRequestWithTimeAndWithoutSecrets) {
    const auto before = std::chrono::system_clock::now();
    const std::string cookie = LogInOk();
    client_.Get("//term/object/relateObject.spg?termKey=847&objectKey=2582&password=query-secret",
                WithCookie(cookie));
    client_.Post("/login", httplib::Params{{"username", kUser}, {"password", "wrong-pw-123"}});
    client_.Get("/term/object/relateObject.spg?termKey=1%0Ax&objectKey=2%0A", WithCookie(cookie));
    client_.Get("//term/object/unrelateObject.spg?objectKey=9&termKey=8", WithCookie(cookie));
    client_.Get("/no%0Dthing%0Ahere?termKey=5&objectKey=6", WithCookie(cookie));
    {
        // Not HTTP/1.x: answered 400 without routing.
        test::TRawConnection raw(server_.Port());
        raw.Exchange("GET /bad?password=raw-secret HTTP/9.9\r\nCookie: " + cookie + "\r\n\r\n");
    }
    const std::string log = server_.StopAndLog();
    const auto after = std::chrono::system_clock::now();
    // Each request on its own connection and pool thread: lines in any order.
    std::vector<std::string> requests;
    for (const TLogLine& line : ParseLog(log)) {
        requests.push_back(line.request);
        EXPECT_GE(line.when, std::chrono::floor<std::chrono::milliseconds>(before));
        EXPECT_LE(line.when, after);
        EXPECT_EQ(line.milliseconds.has_value(), !line.request.ends_with(" 400")) << line.request;
        if (line.milliseconds) {
            EXPECT_LT(*line.milliseconds, 10000);
        }
    }
    // A relate or unrelate request names its keys, and only those; other paths no parameter.
    EXPECT_THAT(
        requests,
        ::testing::UnorderedElementsAre(
            "POST /login 303", "GET //term/object/relateObject.spg termKey=847 objectKey=2582 200",
            "POST /login 401", "GET /term/object/relateObject.spg termKey=1?x objectKey=2? 200",
            "GET //term/object/unrelateObject.spg termKey=8 objectKey=9 200",
            "GET /no?thing?here 404", ::testing::StartsWith("GET ")));
    EXPECT_EQ(log.back(), '\n');
    for (const std::string& secret :
         {cookie.substr(cookie.find('=') + 1), std::string("wrong-pw-123"), std::string("horse"),
          std::string("query-secret"), std::string("password"), std::string("raw-secret")}) {
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
}

}  // namespace
}  // namespace varnock::devserver
