#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "TestHttp.h"

// A TOstraneServer served in-process on a free 127.0.0.1 port, and the fixture of the tests
// that talk to one over HTTP.
namespace varnock::devserver {

inline constexpr char kUser[] = "admin";
inline constexpr char kPassword[] = "correct horse+battery&staple";
inline constexpr char kJquery[] = "/*! fake jQuery for tests */ window.$ = window.jQuery = {};";

// One log line: "2026-12-21T11:05:09.042Z GET /login 200 0.3 ms", or one of a request held
// unanswered, at its arrival: "... GET //term/object/relateObject.spg termKey=1 objectKey=2 held".
struct TLogLine {
    std::chrono::system_clock::time_point when;
    std::string request;                 // "GET /login 200"
    std::optional<double> milliseconds;  // "-" when the request was never routed, none if held
};

inline std::vector<TLogLine> ParseLog(const std::string& log) {
    static const std::regex kLine(
        R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z (?:(.+ held)|(.+) (?:(\d+\.\d) ms|-))$)");
    std::vector<TLogLine> lines;
    std::istringstream stream(log);
    for (std::string text; std::getline(stream, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, kLine)) {
            ADD_FAILURE() << "not a log line: " << text;
            continue;
        }
        std::tm utc{};
        utc.tm_year = std::stoi(m[1]) - 1900;
        utc.tm_mon = std::stoi(m[2]) - 1;
        utc.tm_mday = std::stoi(m[3]);
        utc.tm_hour = std::stoi(m[4]);
        utc.tm_min = std::stoi(m[5]);
        utc.tm_sec = std::stoi(m[6]);
        TLogLine line;
        line.when = std::chrono::system_clock::from_time_t(timegm(&utc)) +
                    std::chrono::milliseconds(std::stoi(m[7]));
        line.request = m[8].matched ? m[8] : m[9];
        if (m[10].matched) line.milliseconds = std::stod(m[10]);
        lines.push_back(line);
    }
    return lines;
}

// A log the test may read while the server writes it.
class TSharedLog : public std::streambuf {
public:
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        text_ += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        std::lock_guard lock(mutex_);
        text_.append(text, std::size_t(size));
        return size;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// A TOstraneServer on its own httplib::Server and thread, stopped by the destructor.
class TRunningServer {
public:
    explicit TRunningServer(TServerSettings settings = {})
        : ostrane_(TCredentials{kUser, kPassword}, kJquery, settings) {
        ostrane_.Install(server_, &log_);
        const TBinding binding = Bind(server_, "127.0.0.1", 0);
        if (!binding.error.empty()) throw std::runtime_error(binding.error);
        port_ = binding.port;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only stops a server that is running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TRunningServer() { Stop(); }

    void Stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }
    // The request log; stops the server first, since the log is written after each response.
    std::string StopAndLog() {
        Stop();
        return LogSoFar();
    }
    std::string LogSoFar() const { return logText_.Text(); }

    int Port() const { return port_; }
    httplib::Client Client() const { return test::LocalClient(port_); }
    const TOstraneServer& Ostrane() const { return ostrane_; }

private:
    TOstraneServer ostrane_;
    TSharedLog logText_;
    std::ostream log_{&logText_};
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class OstraneServerTest : public ::testing::Test {
protected:
    explicit OstraneServerTest(TServerSettings settings = {}) : server_(settings) {}

    std::string LogInOk() {
        std::string cookie = test::LogIn(client_, kUser, kPassword);
        EXPECT_THAT(cookie, ::testing::HasSubstr("OSTRANE_SESSION="));
        return cookie;
    }
    std::string RelationsJson(const std::string& cookie) {
        const httplib::Result res = client_.Get("/api/relations", test::WithCookie(cookie));
        if (!res) return "request failed";
        EXPECT_EQ(res->status, 200);
        return res->body;
    }

    TRunningServer server_;
    httplib::Client client_ = server_.Client();
};

// For how keys of every kind travel and show.

}  // namespace varnock::devserver
