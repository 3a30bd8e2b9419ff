#pragma once

// The one way tests and benchmarks start the varnock-devserver executable: a child process
// with its stdout on a pipe, read line by line. Plain POSIX and the standard library, so that
// both the GoogleTest and the Qt tests use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

extern char** environ;

namespace varnock::testing {

constexpr char kDevServerExecutable[] = VARNOCK_DEVSERVER_EXE;

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file in $TMPDIR (else /tmp) with the given content, removed by the destructor.
class TTempFile {
public:
    explicit TTempFile(const std::string& content) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/varnock-test-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        const bool written =
            content.empty() || write(fd, content.data(), content.size()) == ssize_t(content.size());
        close(fd);
        path_ = pattern;
        if (!written) {
            unlink(path_.c_str());
            throw std::runtime_error("cannot write " + path_);
        }
    }
    ~TTempFile() { unlink(path_.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// What the server prints first: where it listens and how to log in.
struct TDevServerStartup {
    std::string loginUrl;  // http://127.0.0.1:PORT/login, or https
    int port = 0;
    std::string user;
    std::string password;  // or "(as given)"
};

// The server as a child process. The destructor kills and reaps it if it still runs.
class TDevServerProcess {
public:
    // Where the server's log (its stderr) goes: a file for the test to read, or this
    // process's stderr.
    enum class TLog { Captured, Inherited };

    // env: NAME=VALUE entries added to this process's environment, from which every
    // VARNOCK_DEVSERVER_* variable is dropped.
    explicit TDevServerProcess(const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {},
                               TLog log = TLog::Captured) {
        if (log == TLog::Captured) stderrFile_.emplace("");
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        stdout_ = pipeFds[0];

        std::vector<std::string> argStrings{kDevServerExecutable};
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

        // Prepared before fork: the child may only make async-signal-safe calls.
        const char* stderrPath = stderrFile_ ? stderrFile_->Path().c_str() : nullptr;
        const pid_t parent = getpid();
        int rc = 0;
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its server running and holding ctest's pipe.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(pipeFds[1], STDOUT_FILENO);
            if (stderrPath) {
                const int fd = open(stderrPath, O_WRONLY | O_TRUNC);
                if (fd >= 0) dup2(fd, STDERR_FILENO);
            }
            execve(kDevServerExecutable, argv.data(), envp.data());
            _exit(127);
        }
        if (pid_ < 0) rc = errno;
        close(pipeFds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(stdout_);
            throw std::runtime_error(std::string("cannot start ") + kDevServerExecutable + ": " +
                                     std::strerror(rc));
        }
    }
    ~TDevServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }
    TDevServerProcess(const TDevServerProcess&) = delete;
    TDevServerProcess& operator=(const TDevServerProcess&) = delete;

    // The next stdout line without its "\n"; nullopt at end of output or after the timeout.
    std::optional<std::string> ReadLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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

    // Reads the three start-up lines; nullopt, with the reason in error, unless they are
    // as the server prints them.
    std::optional<TDevServerStartup> ReadStartup(std::string& error) {
        const std::optional<std::string> first = ReadLine();
        const std::optional<std::string> second = ReadLine();
        const std::optional<std::string> third = ReadLine();
        if (!first || !second || !third) {
            error = "no start-up lines; stderr: " + Stderr();
            return std::nullopt;
        }
        std::smatch url, user, password;
        if (!std::regex_match(*first, url,
                              std::regex(R"(Varnock development server at )"
                                         R"((https?://127\.0\.0\.1:([1-9][0-9]{0,4})/login))")) ||
            !std::regex_match(*second, user, std::regex("User: (.+)")) ||
            !std::regex_match(*third, password, std::regex("Password: (.+)"))) {
            error = "unexpected start-up lines:\n" + *first + "\n" + *second + "\n" + *third;
            return std::nullopt;
        }
        return TDevServerStartup{url[1], std::stoi(url[2]), user[1], password[1]};
    }

    // The exit code once the process ends (128 + signal when killed by one), or nullopt if it
    // still runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // Sends the signal and waits for the exit code.
    std::optional<int> Stop(int signal = SIGTERM,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (pid_ > 0) kill(pid_, signal);
        return Wait(timeout);
    }

    // The log so far; empty unless captured.
    std::string Stderr() const { return stderrFile_ ? ReadWholeFile(stderrFile_->Path()) : ""; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    std::optional<TTempFile> stderrFile_;
};

}  // namespace varnock::testing
