// Starts the real varnock-devserver executable: its start-up contract (options, environment,
// the printed lines, refusing to start without jQuery, clean stop on a signal) and a login
// through the port it printed.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DevServerProcess.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using testing::ReadWholeFile;
using testing::TTempFile;
using TServerProcess = testing::TDevServerProcess;
using TStartup = testing::TDevServerStartup;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;

constexpr char kDebianJquery[] = "/usr/share/javascript/jquery/jquery.min.js";
constexpr char kFakeJquery[] = "/* fake jQuery */ window.jQuery = window.$ = function () {};";

// Reads and checks the three start-up lines.
std::optional<TStartup> ReadStartup(TServerProcess& server) {
    std::string error;
    std::optional<TStartup> startup = server.ReadStartup(error);
    if (!startup) ADD_FAILURE() << error;
    return startup;
}

TEST(DevServerProcess, RefusesToStartWithoutTheJqueryFile) {
    const std::string missing = ::testing::TempDir() + "no-such-dir/jquery.min.js";
    TServerProcess server({"--jquery", missing, "--password", "pw"});
    EXPECT_EQ(server.ReadLine(), std::nullopt);
    const std::optional<int> code = server.Wait();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_LT(*code, 128) << "should exit, not crash";
    const std::string err = server.Stderr();
    EXPECT_THAT(err, HasSubstr(missing));
    EXPECT_THAT(err, HasSubstr("jQuery"));
}

TEST(DevServerProcess, PrintsPortAndGeneratedPasswordThenServesALogin) {
    if (access(kDebianJquery, R_OK) != 0) GTEST_SKIP() << kDebianJquery << " missing";
    TServerProcess server({});  // the defaults: 127.0.0.1, a free port, Debian's jQuery
    const std::optional<TStartup> startup = ReadStartup(server);
    ASSERT_TRUE(startup);
    EXPECT_EQ(startup->user, "admin");
    EXPECT_TRUE(std::regex_match(startup->password, std::regex("[0-9a-f]{24}")))
        << startup->password;

    httplib::Client client = LocalClient(startup->port);
    EXPECT_EQ(LogIn(client, "admin", "wrong"), "");
    const std::string cookie = LogIn(client, "admin", startup->password);
    ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));

    httplib::Result res = client.Get("/jquery.min.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("javascript"));
    EXPECT_EQ(res->body, ReadWholeFile(kDebianJquery));

    res =
        client.Get("//term/object/relateObject.spg?termKey=847&objectKey=2582", WithCookie(cookie));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    res = client.Get("/api/relations", WithCookie(cookie));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"relations\":[{\"termKey\":\"847\",\"objectKey\":\"2582\"}]}\n");

    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const std::string err = server.Stderr();
    // UTC time, request, time taken.
    for (const char* request :
         {"POST /login 401", "POST /login 303",
          "GET //term/object/relateObject.spg termKey=847 objectKey=2582 200"}) {
        EXPECT_THAT(err,
                    ContainsRegex(std::string("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z ") +
                                  request + " [0-9]+\\.[0-9] ms\n"));
    }
    EXPECT_THAT(err, Not(HasSubstr(startup->password)));
    EXPECT_THAT(err, Not(HasSubstr(cookie.substr(cookie.find('=') + 1))));
}

TEST(DevServerProcess, TwoStartsGenerateDifferentPasswords) {
    TTempFile jquery(kFakeJquery);
    TServerProcess first({"--jquery", jquery.Path()});
    TServerProcess second({"--jquery", jquery.Path()});
    const std::optional<TStartup> a = ReadStartup(first);
    const std::optional<TStartup> b = ReadStartup(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->password, b->password);
    EXPECT_NE(a->port, b->port);
    EXPECT_EQ(first.Stop(SIGINT), 0);
    EXPECT_EQ(second.Stop(SIGTERM), 0);
}

struct TCredentialCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string user;      // expected to log in
    std::string password;  // expected to log in
    std::string wrongUser;
    std::string wrongPassword;
};

TEST(DevServerProcess, CredentialsFromOptionsWinOverTheEnvironment) {
    TTempFile jquery(kFakeJquery);
    const std::vector<TCredentialCase> cases = {
        {"options",
         {"--user", "opt-user", "--password", "opt pw+&="},
         {},
         "opt-user",
         "opt pw+&=",
         "admin",
         "opt pw"},
        {"option=value form",
         {"--user=eq-user", "--password=eq=pw"},
         {},
         "eq-user",
         "eq=pw",
         "eq-user",
         "eq"},
        {"environment",
         {},
         {"VARNOCK_DEVSERVER_USER=env-user", "VARNOCK_DEVSERVER_PASSWORD=env-pw"},
         "env-user",
         "env-pw",
         "admin",
         "env-pw"},
        {"options over environment",
         {"--user", "opt-user", "--password", "opt-pw"},
         {"VARNOCK_DEVSERVER_USER=env-user", "VARNOCK_DEVSERVER_PASSWORD=env-pw"},
         "opt-user",
         "opt-pw",
         "env-user",
         "env-pw"},
        {"password from environment, default user",
         {},
         {"VARNOCK_DEVSERVER_PASSWORD=only-pw"},
         "admin",
         "only-pw",
         "admin",
         "only-pw "},
    };
    for (const TCredentialCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--jquery", jquery.Path(), "--host", "127.0.0.1"});
        TServerProcess server(args, c.env);
        const std::optional<TStartup> startup = ReadStartup(server);
        ASSERT_TRUE(startup);
        EXPECT_EQ(startup->user, c.user);
        EXPECT_EQ(startup->password, "(as given)");

        httplib::Client client = LocalClient(startup->port);
        EXPECT_EQ(LogIn(client, c.wrongUser, c.wrongPassword), "");
        EXPECT_EQ(LogIn(client, c.user, "(as given)"), "");
        EXPECT_THAT(LogIn(client, c.user, c.password), HasSubstr("OSTRANE_SESSION="));
        EXPECT_EQ(server.Stop(SIGTERM), 0);
        EXPECT_THAT(server.Stderr(), Not(HasSubstr(c.password)));
    }
}

TEST(DevServerProcess, HelpListsEveryOption) {
    TServerProcess server({"--help"});
    std::string help;
    while (const std::optional<std::string> line = server.ReadLine()) help += *line + "\n";
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_THAT(help, HasSubstr("Usage:"));
    for (const char* option : {"--host ADDRESS",
                               "--port N",
                               "--user NAME",
                               "--password PW",
                               "--jquery PATH",
                               "--answer-delay MS",
                               "--any-key",
                               "--tls CERT KEY",
                               "--basic-auth",
                               "--session-requests N",
                               "--session-ends HOW",
                               "--silent-after N",
                               "--cut-every K",
                               "--busy-every K",
                               "--busy-at-random",
                               "--rate-limit R",
                               "--burst B",
                               "--rate-window N",
                               "--rate-limit-status S",
                               "--retry-after S",
                               "--outage N S",
                               "--busy-retry-after S",
                               "--maintenance N S R",
                               "--help"}) {
        EXPECT_THAT(help, HasSubstr(std::string("\n  ") + option)) << help;
    }
}

struct TAnswerCase {
    const char* name;
    std::vector<std::string> args;
    std::chrono::milliseconds delay;
    int letterKeyStatus;
    // The Retry-After of the third answer.
    std::string retryAfter = "";
};

TEST(DevServerProcess, AnswerDelayAndKnownKeysFromOptions) {
    TTempFile jquery(kFakeJquery);
    const std::vector<TAnswerCase> cases = {
        {"defaults", {}, 0ms, 404},
        {"delay", {"--answer-delay", "300"}, 300ms, 404},
        {"delay=", {"--answer-delay=300"}, 300ms, 404},
        {"any key", {"--any-key"}, 0ms, 200},
        // The third request is the busy one, the one past the login's, or past the rate.
        {"busy every", {"--any-key", "--busy-every", "3"}, 0ms, 503, "1"},
        {"busy every, Retry-After 2",
         {"--any-key", "--busy-every", "3", "--busy-retry-after", "2"},
         0ms,
         503,
         "2"},
        {"maintenance", {"--any-key", "--maintenance", "3", "60", "5"}, 0ms, 503, "5"},
        {"session requests", {"--any-key", "--session-requests=2"}, 0ms, 302},
        {"session ends in JSON",
         {"--any-key", "--session-requests=2", "--session-ends", "json-error"},
         0ms,
         200},
        {"session ends forbidden",
         {"--any-key", "--session-requests=2", "--session-ends=forbidden"},
         0ms,
         403},
        {"rate limit", {"--any-key", "--rate-limit", "2", "--burst", "1"}, 0ms, 503},
        {"rate limit 429",
         {"--any-key", "--rate-limit=2", "--burst=1", "--rate-limit-status", "429"},
         0ms,
         429},
        {"rate window", {"--any-key", "--rate-window", "2"}, 0ms, 503, "1"},
        {"rate window 429, Retry-After 3",
         {"--any-key", "--rate-window=2", "--rate-limit-status", "429", "--retry-after", "3"},
         0ms,
         429,
         "3"},
    };
    for (const TAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--jquery", jquery.Path(), "--password", "pw"});
        TServerProcess server(args);
        const std::optional<TStartup> startup = ReadStartup(server);
        ASSERT_TRUE(startup);
        httplib::Client client = LocalClient(startup->port);
        const std::string cookie = LogIn(client, "admin", "pw");
        ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));
        for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
                 {"//term/object/relateObject.spg?termKey=847&objectKey=2582", 200},
                 {"//term/object/unrelateObject.spg?termKey=847&objectKey=2582", 200},
                 {"//term/object/relateObject.spg?termKey=84x&objectKey=2582",
                  c.letterKeyStatus}}) {
            SCOPED_TRACE(target);
            const auto sent = std::chrono::steady_clock::now();
            const httplib::Result res = client.Get(target, WithCookie(cookie));
            const auto took = std::chrono::steady_clock::now() - sent;
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, status);
            EXPECT_EQ(res->get_header_value("Retry-After"), status == 200 ? "" : c.retryAfter);
            EXPECT_GE(took, c.delay);
        }
        EXPECT_EQ(server.Stop(SIGTERM), 0);
    }
}

// After N requests connections are refused for S seconds; then the same server, with its
// logins and relations, listens again on the same port.
TEST(DevServerProcess, AnOutageRefusesConnectionsAndEnds) {
    TTempFile jquery(kFakeJquery);
    TServerProcess server({"--jquery", jquery.Path(), "--password", "pw", "--outage", "2", "1"});
    const std::optional<TStartup> startup = ReadStartup(server);
    ASSERT_TRUE(startup);
    httplib::Client client = LocalClient(startup->port);
    const std::string cookie = LogIn(client, "admin", "pw");
    const auto relate = [&](int term) {
        return client.Get(
            "/term/object/relateObject.spg?termKey=" + std::to_string(term) + "&objectKey=1",
            WithCookie(cookie));
    };
    // A request that gets no answer fails the test with its error, not by a null answer.
    const auto accepted = [&](int term) {
        const httplib::Result result = relate(term);
        if (!result) return "no answer: " + httplib::to_string(result.error());
        return std::to_string(result->status);
    };
    ASSERT_EQ(accepted(1), "200");
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(accepted(2), "200");
    httplib::Result refused = relate(3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::Connection);
    httplib::Result again = relate(3);
    while (!again && std::chrono::steady_clock::now() - began < 10s) again = relate(3);
    ASSERT_TRUE(again);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 900ms);
    EXPECT_EQ(again->status, 200);
    const httplib::Result relations = client.Get("/api/relations", WithCookie(cookie));
    ASSERT_TRUE(relations);
    EXPECT_THAT(relations->body, HasSubstr("\"termKey\":\"3\""));
    EXPECT_THAT(relations->body, HasSubstr("\"termKey\":\"1\""));
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_THAT(server.Stderr(), HasSubstr("outage: not listening for 1 s"));
}

// A listening socket as httplib's defaults make it, with SO_REUSEPORT: the old server's way.
class TReusePortListener {
public:
    TReusePortListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 5) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~TReusePortListener() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(DevServerProcess, ABusyPortIsRefused) {
    TTempFile jquery(kFakeJquery);
    TServerProcess first({"--jquery", jquery.Path(), "--password", "first"});
    const std::optional<TStartup> running = ReadStartup(first);
    ASSERT_TRUE(running);
    TReusePortListener other;
    ASSERT_NE(other.Port(), 0);
    for (const int port : {running->port, other.Port()}) {
        SCOPED_TRACE(port);
        TServerProcess second(
            {"--jquery", jquery.Path(), "--password", "second", "--port", std::to_string(port)});
        EXPECT_EQ(second.ReadLine(), std::nullopt);
        const std::optional<int> code = second.Wait();
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0);
        EXPECT_LT(*code, 128) << "should exit, not crash";
        EXPECT_THAT(second.Stderr(),
                    HasSubstr("port " + std::to_string(port) + " is already in use"));
    }
    // The first one still has its port to itself.
    for (int i = 0; i < 20; ++i) {
        httplib::Client client = LocalClient(running->port);
        EXPECT_THAT(LogIn(client, "admin", "first"), HasSubstr("OSTRANE_SESSION="));
    }
    EXPECT_EQ(first.Stop(SIGTERM), 0);
}

TEST(DevServerProcess, StopsAtOnceAndStillFinishesTheAnswersItIsPreparing) {
    TTempFile jquery(kFakeJquery);
    TServerProcess server(
        {"--jquery", jquery.Path(), "--password", "pw", "--answer-delay", "1000"});
    const std::optional<TStartup> startup = ReadStartup(server);
    ASSERT_TRUE(startup);
    httplib::Client client = LocalClient(startup->port);
    const std::string cookie = LogIn(client, "admin", "pw");
    ASSERT_THAT(cookie, HasSubstr("OSTRANE_SESSION="));

    // An idle keep-alive connection, and one waiting for its answer.
    test::TRawConnection idle(startup->port);
    ASSERT_TRUE(idle.Exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::optional<test::TRawResponse> answer;
    std::thread waiting([&] {
        test::TRawConnection connection(startup->port);
        answer = connection.Exchange(
            "GET //term/object/relateObject.spg?termKey=1&objectKey=2 HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\nCookie: " +
            cookie + "\r\n\r\n");
    });
    // Stopped once the server holds that request, however slow the machine.
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
        const httplib::Result stats = client.Get("/api/stats", WithCookie(cookie));
        if (stats && stats->body.find("\"peakRelating\":1") != std::string::npos) break;
    }
    const auto stopped = std::chrono::steady_clock::now();
    const std::optional<int> code = server.Stop(SIGTERM);
    waiting.join();
    EXPECT_EQ(code, 0);
    // Well before the idle connection's keep-alive timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    EXPECT_TRUE(idle.ClosedByServer());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_THAT(answer->body, HasSubstr("\"result\":\"related\""));
}

// A sign-on server elsewhere; every second request is cut and, from the fourth on, none is
// answered, yet a stop is as quick as ever.
TEST(DevServerProcess, SignOnElsewhereCutAndHeldRequestsFromOptions) {
    TTempFile jquery(kFakeJquery);
    const std::string signOn = "https://127.0.0.1:9/sso/login";
    TServerProcess server({"--jquery", jquery.Path(), "--password", "pw", "--session-requests", "4",
                           "--session-ends", "sso=" + signOn, "--cut-every", "2", "--silent-after",
                           "4"});
    const std::optional<TStartup> startup = ReadStartup(server);
    ASSERT_TRUE(startup);
    const std::string cookie = [&] {
        httplib::Client client = LocalClient(startup->port);
        return LogIn(client, "admin", "pw");
    }();
    const auto relate = [&](int term) {
        httplib::Client client = LocalClient(startup->port);
        return client.Get(
            "//term/object/relateObject.spg?termKey=" + std::to_string(term) + "&objectKey=1",
            WithCookie(cookie));
    };
    EXPECT_EQ(relate(1)->status, 200);
    EXPECT_FALSE(relate(2));
    EXPECT_EQ(relate(3)->status, 200);
    std::optional<httplib::Error> heldError;
    std::thread held([&] { heldError = relate(4).error(); });
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         server.Stderr().find("termKey=4 objectKey=1 held\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    held.join();
    EXPECT_EQ(heldError, httplib::Error::Read);
    const std::string err = server.Stderr();
    EXPECT_THAT(err, HasSubstr("GET //term/object/relateObject.spg termKey=2 objectKey=1 cut "));
    EXPECT_THAT(err, HasSubstr("GET //term/object/relateObject.spg termKey=4 objectKey=1 held\n"));

    // A login that has ended, on a server that answers.
    TServerProcess ended({"--jquery", jquery.Path(), "--password", "pw", "--any-key",
                          "--session-requests", "1", "--session-ends=sso=" + signOn});
    const std::optional<TStartup> endedStartup = ReadStartup(ended);
    ASSERT_TRUE(endedStartup);
    httplib::Client client = LocalClient(endedStartup->port);
    const std::string endedCookie = LogIn(client, "admin", "pw");
    for (const int status : {200, 302}) {
        const httplib::Result res = client.Get(
            "//term/object/relateObject.spg?termKey=1&objectKey=1", WithCookie(endedCookie));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        EXPECT_EQ(res->get_header_value("Location"), status == 302 ? signOn : "");
    }
    EXPECT_EQ(ended.Stop(SIGTERM), 0);
}

// A self-signed certificate for 127.0.0.1, made now; empty when openssl fails.
struct TTestCertificate {
    std::string directory;
    std::string cert;
    std::string key;

    TTestCertificate() {
        std::string pattern = ::testing::TempDir() + "varnock-tls-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        directory = pattern;
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            directory + "/key.pem -out " + directory + "/cert.pem 2>/dev/null";
        if (std::system(command.c_str()) != 0) return;
        cert = directory + "/cert.pem";
        key = directory + "/key.pem";
    }
    ~TTestCertificate() {
        if (directory.empty()) return;
        unlink((directory + "/cert.pem").c_str());
        unlink((directory + "/key.pem").c_str());
        rmdir(directory.c_str());
    }
};

TEST(DevServerProcess, TlsServesHttpsAndBasicAuthAsksFirst) {
    TTempFile jquery(kFakeJquery);
    TTestCertificate certificate;
    ASSERT_FALSE(certificate.cert.empty()) << "openssl could not make a certificate";
    for (const bool basicAuth : {false, true}) {
        SCOPED_TRACE(basicAuth ? "--basic-auth" : "no authentication");
        std::vector<std::string> args{"--tls",    certificate.cert, certificate.key,
                                      "--jquery", jquery.Path(),    "--password",
                                      "pw"};
        if (basicAuth) args.push_back("--basic-auth");
        TServerProcess server(args);
        std::string error;
        const std::optional<TStartup> startup = server.ReadStartup(error);
        ASSERT_TRUE(startup) << error;
        EXPECT_EQ(startup->loginUrl,
                  "https://127.0.0.1:" + std::to_string(startup->port) + "/login");

        httplib::SSLClient client("127.0.0.1", startup->port);
        client.enable_server_certificate_verification(false);
        client.set_connection_timeout(5);
        httplib::Result res = client.Get("/login");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, basicAuth ? 401 : 200);
        client.set_basic_auth("admin", "pw");
        res = client.Get("/login");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_THAT(res->body, HasSubstr("<form method=\"post\" action=\"/login\">"));

        // Plain http on the same port gets no page.
        httplib::Client plain = LocalClient(startup->port);
        const httplib::Result refused = plain.Get("/login");
        EXPECT_TRUE(!refused || refused->status != 200);
        EXPECT_EQ(server.Stop(SIGTERM), 0);
    }
}

TEST(DevServerProcess, TlsWithoutAUsableCertificateDoesNotStart) {
    TTempFile jquery(kFakeJquery);
    TTempFile notACertificate("not a certificate\n");
    TServerProcess server({"--tls", notACertificate.Path(), notACertificate.Path(), "--jquery",
                           jquery.Path(), "--password", "pw"});
    EXPECT_EQ(server.ReadLine(), std::nullopt);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_THAT(server.Stderr(), HasSubstr("cannot use the certificate"));
}

TEST(DevServerProcess, BadArgumentsExitWithUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", "70000"},
             {"--port", "12x"},
             {"--port"},
             {"--password", ""},
             {"--answer-delay"},
             {"--answer-delay", "-1"},
             {"--answer-delay", "1s"},
             {"--answer-delay", "60001"},
             {"--tls", "cert.pem"},
             {"--busy-every"},
             {"--busy-every", "x"},
             {"--rate-limit", "-1"},
             {"--burst", "x"},
             {"--rate-window"},
             {"--rate-window", "-1"},
             {"--rate-window", "40/s"},
             {"--rate-window", "100000001"},
             {"--rate-window", "40", "--rate-limit", "40"},
             {"--burst", "5", "--rate-window", "40"},
             {"--rate-limit-status", "302"},
             {"--rate-limit-status", "600"},
             {"--retry-after", "1.5"},
             {"--outage", "5"},
             {"--outage", "0", "10"},
             {"--outage", "5", "x"},
             {"--busy-retry-after", "x"},
             {"--busy-at-random"},
             {"--maintenance", "5", "10"},
             {"--maintenance", "0", "10", "5"},
             {"--maintenance", "5", "3601", "5"},
             {"--maintenance", "5", "10", "-1"},
             {"--session-requests", "100000001"},
             {"--session-ends", "login-page"},
             {"--session-ends", "redirect"},
             {"--session-requests", "2", "--session-ends"},
             {"--session-requests", "2", "--session-ends", "logout"},
             {"--session-requests", "2", "--session-ends", "sso=ftp://127.0.0.1/sso"},
             {"--session-requests", "2", "--session-ends", "sso=https://"},
             {"--session-requests", "2", "--session-ends", "sso=http://a b"},
             {"--session-requests", "2", "--session-ends", "sso=/sso/login"},
             {"--silent-after"},
             {"--silent-after", "x"},
             {"--cut-every", "-1"},
             {"--bogus"},
             {"stray"}}) {
        SCOPED_TRACE(args.front());
        TServerProcess server(args);
        EXPECT_EQ(server.ReadLine(), std::nullopt);
        EXPECT_EQ(server.Wait(), 2);
        EXPECT_THAT(server.Stderr(), HasSubstr("Usage:"));
    }
}

}  // namespace
}  // namespace varnock::devserver
