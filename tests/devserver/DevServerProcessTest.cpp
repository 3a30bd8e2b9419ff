// Starts the real varnock-devserver executable: its start-up contract (options, environment,
// the printed lines, refusing to start without jQuery, clean stop on a signal) and a login
// through the port it printed.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestHttp.h"

extern char** environ;

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;

constexpr char kExecutable[] = VARNOCK_DEVSERVER_EXE;
constexpr char kDebianJquery[] = "/usr/share/javascript/jquery/jquery.min.js";
constexpr char kFakeJquery[] = "/* fake jQuery */ window.jQuery = window.$ = function () {};";

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file under the test temp dir, removed by the destructor.
class TTempFile {
public:
    explicit TTempFile(const std::string& content) {
        std::string pattern = ::testing::TempDir() + "varnock-devserver-test-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
            close(fd);
            throw std::runtime_error("write failed");
        }
        close(fd);
        path_ = pattern;
    }
    ~TTempFile() { unlink(path_.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The server executable as a child process: stdout on a pipe, stderr in a file. The
// destructor kills and reaps it if the test did not stop it.
class TServerProcess {
public:
    // env: NAME=VALUE entries added to this process's environment, from which every
    // VARNOCK_DEVSERVER_* variable is dropped.
    TServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
        : stderrFile_("") {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        stdout_ = pipeFds[0];

        std::vector<std::string> argStrings{kExecutable};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "VARNOCK_DEVSERVER_", 18) != 0) envStrings.emplace_back(*e);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (std::string& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile_.Path().c_str(),
                                         O_WRONLY | O_TRUNC, 0);
        const int rc = posix_spawn(&pid_, kExecutable, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (rc != 0) {
            close(stdout_);
            throw std::runtime_error(std::string("cannot start ") + kExecutable + ": " +
                                     std::strerror(rc));
        }
    }
    ~TServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // The next stdout line without its "\n"; nullopt at end of output or after the timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd pfd{stdout_, POLLIN, 0};
            if (poll(&pfd, 1, int(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t got = read(stdout_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(got));
        }
    }

    // The exit code once the process ends (128 + signal when killed by one), or nullopt if it
    // still runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Sends the signal and waits for the exit code.
    std::optional<int> Stop(int signal = SIGTERM) {
        if (pid_ > 0) kill(pid_, signal);
        return Wait();
    }

    std::string Stderr() const { return ReadWholeFile(stderrFile_.Path()); }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    TTempFile stderrFile_;
};

struct TStartup {
    int port = 0;
    std::string user;
    std::string password;
};

// Reads and checks the three start-up lines.
std::optional<TStartup> ReadStartup(TServerProcess& server) {
    const std::optional<std::string> first = server.ReadLine();
    const std::optional<std::string> second = server.ReadLine();
    const std::optional<std::string> third = server.ReadLine();
    if (!first || !second || !third) {
        ADD_FAILURE() << "no start-up lines; stderr: " << server.Stderr();
        return std::nullopt;
    }
    std::smatch port, user, password;
    if (!std::regex_match(*first, port,
                          std::regex(R"(Varnock development server at http://127\.0\.0\.1:)"
                                     R"(([1-9][0-9]{0,4})/login)")) ||
        !std::regex_match(*second, user, std::regex("User: (.+)")) ||
        !std::regex_match(*third, password, std::regex("Password: (.+)"))) {
        ADD_FAILURE() << "unexpected start-up lines:\n"
                      << *first << "\n"
                      << *second << "\n"
                      << *third;
        return std::nullopt;
    }
    return TStartup{std::stoi(port[1]), user[1], password[1]};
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
    EXPECT_THAT(err, HasSubstr("POST /login 401\n"));
    EXPECT_THAT(err, HasSubstr("POST /login 303\n"));
    EXPECT_THAT(err, HasSubstr("GET //term/object/relateObject.spg 200\n"));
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

TEST(DevServerProcess, BadArgumentsExitWithUsage) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--port", "70000"},
                                               {"--port", "12x"},
                                               {"--port"},
                                               {"--password", ""},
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
