#include "OstraneServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace varnock::devserver {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Both path forms: the base Varnock builds ends in "/", so real requests start with "//".
constexpr char kRelatePattern[] = R"(/{1,2}term/object/relateObject\.spg)";
constexpr char kUnrelatePattern[] = R"(/{1,2}term/object/unrelateObject\.spg)";

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";

std::string Page(std::string_view title, std::string_view body, bool withJquery = true) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<title>";
    page += HtmlEscape(title);
    page += "</title>\n";
    if (withJquery) page += "<script src=\"/jquery.min.js\"></script>\n";
    page += "</head>\n<body>\n";
    page += body;
    page += "</body>\n</html>\n";
    return page;
}

// popup: the login of /popup-login's window, which tells its opener instead of going home.
std::string LoginPage(std::string_view message, std::string_view user, bool popup = false) {
    std::string body = "<h1>Ostrane development server: log in</h1>\n";
    if (!message.empty()) {
        body += "<p id=\"error\" style=\"color: #b00020\">";
        body += HtmlEscape(message);
        body += "</p>\n";
    }
    body +=
        "<form method=\"post\" action=\"/login\">\n"
        "<p><label for=\"username\">User name</label>\n"
        "<input type=\"text\" id=\"username\" name=\"username\" autocomplete=\"username\" value=\"";
    body += HtmlEscape(user);
    body +=
        "\"></p>\n"
        "<p><label for=\"password\">Password</label>\n"
        "<input type=\"password\" id=\"password\" name=\"password\" "
        "autocomplete=\"current-password\"></p>\n"
        "<p><button type=\"submit\" id=\"login\">Log in</button></p>\n";
    if (popup) body += "<input type=\"hidden\" name=\"popup\" value=\"1\">\n";
    body += "</form>\n";
    return Page("Log in", body);
}

// The message a signed-in pop-up sends its opener, and the origin both check.
constexpr char kSignedInPage[] =
    "<p id=\"signed-in\">Signed in. This window closes now.</p>\n"
    "<script>\n"
    "if (window.opener) window.opener.postMessage('ostrane-signed-in', location.origin);\n"
    "window.close();\n"
    "</script>\n";

constexpr char kSignInScript[] =
    "<script>\n"
    "document.getElementById('sign-in').addEventListener('click', function () {\n"
    "  window.open('/login?popup=1', 'ostrane-sign-in', 'width=480,height=420');\n"
    "});\n"
    "window.addEventListener('message', function (e) {\n"
    "  if (e.origin === location.origin && e.data === 'ostrane-signed-in') location.reload();\n"
    "});\n"
    "</script>\n";

void NoStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
}

void JsonError(httplib::Response& res, int status, std::string_view message) {
    res.status = status;
    NoStore(res);
    res.set_content("{\"error\":" + JsonString(message) + "}\n", kJson);
}

std::string SessionCookie(std::string_view value, bool clear) {
    std::string cookie(TOstraneServer::kSessionCookie);
    cookie += '=';
    cookie += value;
    if (clear) cookie += "; Max-Age=0";
    cookie += "; HttpOnly; SameSite=Lax; Path=/";
    return cookie;
}

// Log lines hold the decoded path: no control characters, so one request stays one line.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

// " termKey=847 objectKey=2582" for a relate or unrelate request, so that the log shows which
// pairs arrived; no other parameter, since a query may carry anything.
std::string RelateKeysOf(const httplib::Request& req) {
    static const std::regex kRelateOrUnrelate(std::string(kRelatePattern) + '|' + kUnrelatePattern);
    if (!std::regex_match(req.path, kRelateOrUnrelate)) return "";
    std::string keys;
    for (const char* name : {"termKey", "objectKey"}) {
        if (req.has_param(name))
            keys += std::string(" ") + name + '=' + Printable(req.get_param_value(name));
    }
    return keys;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) -> unsigned {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
    };
    const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const unsigned b0 = byte(0);
    if (b0 < 0x80) return 1;
    if (in(b0, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    if (in(b0, 0xE0, 0xEF)) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
        return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void ReuseAddressOnly(socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why host and port cannot be bound, found by trying the same bind.
std::string BindFailure(const std::string& host, int port, bool& inUse) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return gai_strerror(rc);
    }
    int error = 0;
    for (const addrinfo* a = found; a && error != EADDRINUSE; a = a->ai_next) {
        const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) {
            error = errno;
            continue;
        }
        ReuseAddressOnly(sock);
        error = bind(sock, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        close(sock);
    }
    freeaddrinfo(found);
    inUse = error == EADDRINUSE;
    return error ? std::strerror(error) : "unknown error";
}

// 2026-12-21T11:05:09.042Z
std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = std::time_t(ms.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", int(ms.count() % 1000));
    return text;
}

// When this thread's request reached routing; httplib serves a connection on one thread.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

// This thread's request went unanswered: held (and logged at its arrival) or cut.
enum class TUnanswered { No, Held, Cut };
thread_local TUnanswered unanswered = TUnanswered::No;

// Host and port of a socket address, as httplib writes them into a request.
std::pair<std::string, int> HostAndPort(const sockaddr_storage& address, socklen_t size) {
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, nullptr,
                    0, NI_NUMERICHOST) != 0)
        return {"", -1};
    const in_port_t port = address.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                               : reinterpret_cast<const sockaddr_in&>(address).sin_port;
    return {host, ntohs(port)};
}

// The socket of req's connection: the one of this process with req's two ends, since httplib
// does not hand it to handlers. -1 when none is.
int ConnectionOf(const httplib::Request& req) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    const std::pair<std::string, int> local(req.local_addr, req.local_port);
    const std::pair<std::string, int> remote(req.remote_addr, req.remote_port);
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        struct stat info = {};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            HostAndPort(address, size) != local)
            continue;
        size = sizeof address;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            HostAndPort(address, size) != remote)
            continue;
        found = int(fd);
        break;
    }
    closedir(fds);
    return found;
}

// Closes req's connection now with nothing sent: httplib's descriptor becomes /dev/null, so
// that the answer it still writes goes nowhere and its next read ends the connection.
bool CutConnection(const httplib::Request& req) {
    const int connection = ConnectionOf(req);
    if (connection < 0) return false;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    const bool cut = dup3(null, connection, O_CLOEXEC) >= 0;
    close(null);
    return cut;
}

// enqueue returns nothing in older httplib, whether it took the task in newer ones.
using TEnqueued = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>{}));

// httplib's pool, which first lets go of the requests its server holds: its shutdown, once
// the server stops, waits for every connection's thread. Newer httplib makes its pool final,
// so this one holds it.
class TServingPool final : public httplib::TaskQueue {
public:
    explicit TServingPool(std::function<void()> stopping)
        : pool_(kServingThreads), stopping_(std::move(stopping)) {}
    TEnqueued enqueue(std::function<void()> fn) override { return pool_.enqueue(std::move(fn)); }
    void shutdown() override {
        stopping_();
        pool_.shutdown();
    }

private:
    httplib::ThreadPool pool_;
    const std::function<void()> stopping_;
};

std::string LogStart(const httplib::Request& req) {
    return UtcTimestamp(std::chrono::system_clock::now()) + ' ' + Printable(req.method) + ' ' +
           Printable(req.path) + RelateKeysOf(req);
}

}  // namespace

TBinding Bind(httplib::Server& server, const std::string& host, int port) {
    // httplib tries each address of host, each on a new socket: the last one bound is it.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        ReuseAddressOnly(sock);
        listening = sock;
    });
    const bool bound =
        port == 0 ? (port = server.bind_to_any_port(host)) > 0 : server.bind_to_port(host, port);
    server.set_socket_options(ReuseAddressOnly);
    const std::string where = "cannot listen on " + host + " port " + std::to_string(port);
    if (!bound) {
        bool inUse = false;
        const std::string why = BindFailure(host, port, inUse);
        if (inUse) return {0, "port " + std::to_string(port) + " is already in use"};
        return {0, where + ": " + why};
    }
    // httplib listens with a backlog of 5; on Linux, listening again sets a new one.
    if (listen(listening, kListenBacklog) != 0) return {0, where + ": " + std::strerror(errno)};
    return {port, ""};
}

bool IsKnownKey(std::string_view key) {
    if (key.empty() || key.size() > 9) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8SequenceLength(text, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHexDigits[c >> 4];
                    out += kHexDigits[c & 0xF];
                } else {
                    out += char(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    volatile unsigned diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = diff | (x ^ y);
    }
    return diff == 0;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        const ssize_t got = getrandom(buffer.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string hex;
    hex.reserve(2 * bytes);
    for (unsigned char b : buffer) {
        hex += kHexDigits[b >> 4];
        hex += kHexDigits[b & 0xF];
    }
    return hex;
}

TOstraneServer::TOstraneServer(TCredentials credentials, std::string jquery,
                               TServerSettings settings)
    : credentials_(std::move(credentials)),
      jquery_(std::move(jquery)),
      settings_(settings),
      basicAuthorization_("Basic " + Base64(credentials_.user + ':' + credentials_.password)) {}

bool TOstraneServer::BasicAuthorized(const httplib::Request& req, httplib::Response& res) const {
    if (!settings_.basicAuth ||
        ConstantTimeEquals(req.get_header_value("Authorization"), basicAuthorization_))
        return true;
    res.status = 401;
    NoStore(res);
    res.set_header("WWW-Authenticate",
                   "Basic realm=\"" + std::string(kBasicRealm) + "\", charset=\"UTF-8\"");
    res.set_content("Authentication required.\n", "text/plain; charset=utf-8");
    return false;
}

bool TOstraneServer::Known(std::string_view key) const {
    return settings_.anyKeyKnown || IsKnownKey(key);
}

void TOstraneServer::Install(httplib::Server& server, std::ostream* log) {
    server.new_task_queue = [this, &server] {
        {
            std::lock_guard lock(holdMutex_);
            stopped_.erase(&server);
        }
        return new TServingPool([this, &server] {
            {
                std::lock_guard lock(holdMutex_);
                stopped_.insert(&server);
            }
            holdEnds_.notify_all();
        });
    };
    installed_ = &server;
    // httplib's default ends a connection after 5 requests.
    server.set_keep_alive_max_count(settings_.outageAfter != 0 ? 1 : kKeepAliveMaxRequests);
    server.set_keep_alive_timeout(kKeepAliveTimeout.count());
    // Without it, Nagle and delayed ACKs hold back many a keep-alive response by some 40 ms.
    server.set_tcp_nodelay(true);
    server.Get("/login", [](const httplib::Request& req, httplib::Response& res) {
        NoStore(res);
        res.set_content(LoginPage("", "", req.get_param_value("popup") == "1"), kHtml);
    });
    server.Get("/popup-login", [this](const httplib::Request& req, httplib::Response& res) {
        HandlePopupLogin(req, res);
    });
    server.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        HandleLogin(req, res);
    });
    const auto logout = [this](const httplib::Request& req, httplib::Response& res) {
        HandleLogout(req, res);
    };
    server.Get("/logout", logout);
    server.Post("/logout", logout);
    server.Get(
        "/", [this](const httplib::Request& req, httplib::Response& res) { HandleHome(req, res); });
    server.Get(kRelatePattern,
               [this, &server, log](const httplib::Request& req, httplib::Response& res) {
                   HandleRelate(server, log, req, res, true);
               });
    server.Get(kUnrelatePattern,
               [this, &server, log](const httplib::Request& req, httplib::Response& res) {
                   HandleRelate(server, log, req, res, false);
               });
    server.Get("/api/relations", [this](const httplib::Request& req, httplib::Response& res) {
        HandleRelationsJson(req, res);
    });
    server.Get("/api/stats", [this](const httplib::Request& req, httplib::Response& res) {
        if (!SessionOf(req)) return JsonError(res, 401, "not logged in");
        NoStore(res);
        res.set_content("{\"relateRequests\":" + std::to_string(relateRequests_) +
                            ",\"peakRelating\":" + std::to_string(peakRelating_) + "}\n",
                        kJson);
    });
    server.Get("/jquery.min.js", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(jquery_, "text/javascript; charset=utf-8");
    });
    server.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page("A plain page",
                             "<h1>A plain page</h1>\n<p>This page loads no script.</p>\n", false),
                        kHtml);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal error\n", "text/plain; charset=utf-8");
        });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        requestStart = std::chrono::steady_clock::now();
        ++answering_;
        return BasicAuthorized(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                         : httplib::Server::HandlerResponse::Handled;
    });
    // httplib calls it once the answer is written, or could not be.
    server.set_logger([this, log](const httplib::Request& req, const httplib::Response& res) {
        // A request that could not be read never reached routing: no time taken.
        std::string took = "-";
        if (requestStart) {
            const std::chrono::duration<double, std::milli> ms =
                std::chrono::steady_clock::now() - *requestStart;
            char text[32];
            std::snprintf(text, sizeof text, "%.1f ms", ms.count());
            took = text;
            requestStart.reset();
            --answering_;
        }
        const TUnanswered how = std::exchange(unanswered, TUnanswered::No);
        // A held request's line came at its arrival.
        if (how == TUnanswered::Held) return;
        // Path without the query but a relate request's keys; never headers (cookies) or
        // bodies (passwords).
        WriteLog(log,
                 LogStart(req) + ' ' +
                     (how == TUnanswered::Cut ? std::string("cut") : std::to_string(res.status)) +
                     ' ' + took + '\n');
    });
}

void TOstraneServer::WriteLog(std::ostream* log, const std::string& line) {
    if (!log) return;
    std::lock_guard lock(logMutex_);
    *log << line << std::flush;
}

std::vector<TRelation> TOstraneServer::Relations() const {
    std::lock_guard lock(mutex_);
    return {relations_.begin(), relations_.end()};
}

std::size_t TOstraneServer::SessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

namespace {

// The values of every OSTRANE_SESSION cookie the request carries.
std::vector<std::string> SessionTokens(const httplib::Request& req) {
    std::vector<std::string> tokens;
    // The header map itself: get_header_value's index argument moved between cpp-httplib
    // 0.11 and 0.18, the map did not.
    const auto [first, last] = req.headers.equal_range("Cookie");
    for (auto h = first; h != last; ++h) {
        std::string_view rest = h->second;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
                pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos ||
                pair.substr(0, eq) != TOstraneServer::kSessionCookie)
                continue;
            std::string token(pair.substr(eq + 1));
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
                token.pop_back();
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

}  // namespace

std::optional<std::string> TOstraneServer::SessionOf(const httplib::Request& req) const {
    const std::vector<std::string> tokens = SessionTokens(req);
    std::lock_guard lock(mutex_);
    for (const auto& token : tokens)
        if (sessions_.count(token)) return token;
    return std::nullopt;
}

void TOstraneServer::HandleLogin(const httplib::Request& req, httplib::Response& res) {
    const std::string user = req.get_param_value("username");
    const std::string password = req.get_param_value("password");
    const bool popup = req.get_param_value("popup") == "1";
    // Both comparisons always run.
    const bool userOk = ConstantTimeEquals(user, credentials_.user);
    const bool passwordOk = ConstantTimeEquals(password, credentials_.password);
    NoStore(res);
    if (!(userOk & passwordOk)) {
        res.status = 401;
        res.set_content(LoginPage("Wrong user name or password. Please try again.", user, popup),
                        kHtml);
        return;
    }
    const std::optional<std::string> previous = SessionOf(req);
    const std::string token = RandomHex(32);
    {
        std::lock_guard lock(mutex_);
        if (previous) sessions_.erase(*previous);
        sessions_.insert(token);
    }
    res.set_header("Set-Cookie", SessionCookie(token, false));
    if (popup) return res.set_content(Page("Signed in", kSignedInPage), kHtml);
    res.set_redirect("/", 303);
    res.set_content("Logged in.\n", "text/plain; charset=utf-8");
}

void TOstraneServer::HandleLogout(const httplib::Request& req, httplib::Response& res) {
    if (const std::optional<std::string> session = SessionOf(req)) {
        std::lock_guard lock(mutex_);
        sessions_.erase(*session);
    }
    NoStore(res);
    res.set_header("Set-Cookie", SessionCookie("", true));
    res.set_redirect("/login", 303);
    res.set_content("Logged out.\n", "text/plain; charset=utf-8");
}

void TOstraneServer::HandleHome(const httplib::Request& req, httplib::Response& res) const {
    NoStore(res);
    if (!SessionOf(req)) {
        res.set_redirect("/login", 303);
        return;
    }
    const std::vector<TRelation> relations = Relations();
    std::string body = "<h1>Ostrane development server</h1>\n<p>Logged in as <b>";
    body += HtmlEscape(credentials_.user);
    body += "</b>. <a id=\"logout\" href=\"/logout\">Log out</a></p>\n";
    body += "<p><span id=\"relation-count\">" + std::to_string(relations.size()) + "</span>";
    body += relations.size() == 1 ? " relation" : " relations";
    body += " (reload to see the latest)</p>\n";
    body +=
        "<table id=\"relations\" border=\"1\">\n"
        "<thead><tr><th>termKey</th><th>objectKey</th></tr></thead>\n<tbody>\n";
    for (const auto& [term, object] : relations) {
        body += "<tr><td>" + HtmlEscape(term) + "</td><td>" + HtmlEscape(object) + "</td></tr>\n";
    }
    body += "</tbody>\n</table>\n";
    res.set_content(Page("Ostrane development server", body), kHtml);
}

void TOstraneServer::HandlePopupLogin(const httplib::Request& req, httplib::Response& res) const {
    NoStore(res);
    std::string body = "<h1>Ostrane development server: sign in</h1>\n";
    if (SessionOf(req)) {
        body +=
            "<p id=\"signed-in\">Signed in as <b>" + HtmlEscape(credentials_.user) + "</b>.</p>\n";
    } else {
        body += "<p><button type=\"button\" id=\"sign-in\">Sign in</button></p>\n";
        body += kSignInScript;
    }
    res.set_content(Page("Sign in", body), kHtml);
}

bool TOstraneServer::AnsweredBusy(std::size_t number, httplib::Response& res) {
    if (settings_.outageAfter != 0 && number == settings_.outageAfter) {
        {
            std::lock_guard lock(mutex_);
            outageEnd_ = std::chrono::steady_clock::now() + settings_.outageFor;
        }
        // Closes the listening socket only; this request is still answered.
        if (auto* server = installed_.load()) server->stop();
    }
    if (settings_.maintenanceAfter != 0 && number >= settings_.maintenanceAfter) {
        const auto now = std::chrono::steady_clock::now();
        bool inMaintenance = false;
        {
            std::lock_guard lock(mutex_);
            if (!maintenanceEnd_) maintenanceEnd_ = now + settings_.maintenanceFor;
            inMaintenance = now < *maintenanceEnd_;
        }
        if (inMaintenance) {
            res.set_header("Retry-After", std::to_string(settings_.maintenanceRetryAfter));
            JsonError(res, 503, "down for maintenance");
            return true;
        }
    }
    bool limited = false;
    if (settings_.rateLimit != 0) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - limitedAt_).count();
        const long long excess =
            std::max<long long>(0, excess_ - (long long)settings_.rateLimit * ms + 1000);
        limited = excess > (long long)settings_.burst * 1000;
        if (!limited) {
            excess_ = excess;
            limitedAt_ = now;
        }
    }
    if (settings_.rateWindow != 0) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        // Every request counts, refused ones too, as the wiki's counter does.
        if (inWindow_ == 0 || now - windowStart_ >= std::chrono::seconds(1)) {
            windowStart_ = now;
            inWindow_ = 0;
        }
        limited = ++inWindow_ > settings_.rateWindow;
    }
    bool busy = false;
    if (settings_.busyEvery != 0 && settings_.busyAtRandom) {
        std::lock_guard lock(mutex_);
        busy = busyDraws_() % settings_.busyEvery == 0;
    } else if (settings_.busyEvery != 0) {
        busy = number % settings_.busyEvery == 0;
    }
    if (busy) {
        res.set_header("Retry-After", std::to_string(settings_.busyRetryAfter));
        JsonError(res, 503, "busy, try again");
        return true;
    }
    if (!limited) return false;
    // A window's rest is at most its one second.
    if (settings_.retryAfter || settings_.rateWindow != 0)
        res.set_header("Retry-After", std::to_string(settings_.retryAfter.value_or(1)));
    JsonError(res, settings_.rateLimitStatus, "too many requests");
    return true;
}

std::optional<std::chrono::steady_clock::time_point> TOstraneServer::OutageEnd() const {
    std::lock_guard lock(mutex_);
    return outageEnd_;
}

TOstraneServer::TRelateLogin TOstraneServer::CountRelateRequest(const httplib::Request& req) {
    const std::vector<std::string> tokens = SessionTokens(req);
    // One lock for the look-up and the count: concurrent requests of one session each count,
    // and none of them sees the session half ended.
    std::lock_guard lock(mutex_);
    for (const auto& token : tokens) {
        if (sessions_.count(token)) {
            if (settings_.sessionRequests != 0 &&
                ++sessionUse_[token] > settings_.sessionRequests) {
                sessions_.erase(token);
                sessionUse_.erase(token);
                usedUp_.insert(token);
                return TRelateLogin::UsedUp;
            }
            return TRelateLogin::Valid;
        }
        if (usedUp_.count(token)) return TRelateLogin::UsedUp;
    }
    return TRelateLogin::None;
}

void TOstraneServer::AnswerUsedUpLogin(httplib::Response& res) const {
    NoStore(res);
    switch (settings_.sessionEnds) {
        case TSessionEnd::Redirect:
            return res.set_redirect("/login", 302);
        case TSessionEnd::LoginPage:
            return res.set_content(LoginPage("", ""), kHtml);
        case TSessionEnd::JsonError:
            return res.set_content("{\"success\":false,\"error\":\"session expired\"}\n", kJson);
        case TSessionEnd::Forbidden:
            res.status = 403;
            return res.set_content(
                Page("Forbidden",
                     "<h1>Forbidden</h1>\n<p id=\"error\">Invalid security token: the security "
                     "token of your session has expired. Reload the page and log in again.</p>\n",
                     false),
                kHtml);
        case TSessionEnd::SignOn:
            return res.set_redirect(settings_.signOnUrl, 302);
    }
}

void TOstraneServer::Hold(const httplib::Server& server, std::ostream* log,
                          const httplib::Request& req) {
    WriteLog(log, LogStart(req) + " held\n");
    ++held_;
    {
        std::unique_lock lock(holdMutex_);
        holdEnds_.wait(lock, [&] { return stopped_.count(&server) > 0; });
    }
    --held_;
}

void TOstraneServer::HandleRelate(const httplib::Server& server, std::ostream* log,
                                  const httplib::Request& req, httplib::Response& res,
                                  bool relate) {
    const std::size_t number = ++relateRequests_;
    const std::size_t under = ++relating_;
    for (std::size_t peak = peakRelating_; under > peak;)
        if (peakRelating_.compare_exchange_weak(peak, under)) break;
    struct TDone {
        std::atomic<std::size_t>& relating;
        ~TDone() { --relating; }
    } done{relating_};
    if (settings_.silentAfter != 0 && number >= settings_.silentAfter) {
        Hold(server, log, req);
        // Should the connection stay, it still learns that nothing was done.
        if (CutConnection(req)) unanswered = TUnanswered::Held;
        return JsonError(res, 503, "server stopping");
    }
    // Every answer waits, refusals too; it holds this connection's thread, not the others.
    if (settings_.answerDelay.count() > 0) std::this_thread::sleep_for(settings_.answerDelay);
    AnswerRelate(req, res, relate, number);
    if (settings_.cutEvery != 0 && number % settings_.cutEvery == 0 && CutConnection(req))
        unanswered = TUnanswered::Cut;
}

void TOstraneServer::AnswerRelate(const httplib::Request& req, httplib::Response& res, bool relate,
                                  std::size_t number) {
    if (AnsweredBusy(number, res)) return;
    switch (CountRelateRequest(req)) {
        case TRelateLogin::None:
            return JsonError(res, 401, "not logged in");
        case TRelateLogin::UsedUp:
            return AnswerUsedUpLogin(res);
        case TRelateLogin::Valid:
            break;
    }
    // httplib has percent-decoded the query ("+" as space); "termKey=" is present and empty.
    if (!req.has_param("termKey") || !req.has_param("objectKey")) {
        return JsonError(res, 400, "termKey and objectKey are both required");
    }
    TRelation relation{req.get_param_value("termKey"), req.get_param_value("objectKey")};
    if (!Known(relation.first) || !Known(relation.second)) {
        res.status = 404;
        NoStore(res);
        res.set_content(
            std::string("{\"error\":") +
                (Known(relation.first) ? "\"unknown objectKey\"" : "\"unknown termKey\"") +
                ",\"termKey\":" + JsonString(relation.first) +
                ",\"objectKey\":" + JsonString(relation.second) + "}\n",
            kJson);
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = relate ? relations_.insert(relation).second : relations_.erase(relation) > 0;
    }
    NoStore(res);
    res.set_content(std::string("{\"result\":") + (relate ? "\"related\"" : "\"unrelated\"") +
                        ",\"termKey\":" + JsonString(relation.first) +
                        ",\"objectKey\":" + JsonString(relation.second) +
                        ",\"changed\":" + (changed ? "true" : "false") + "}\n",
                    kJson);
}

void TOstraneServer::HandleRelationsJson(const httplib::Request& req,
                                         httplib::Response& res) const {
    if (!SessionOf(req)) return JsonError(res, 401, "not logged in");
    std::string json = "{\"relations\":[";
    bool first = true;
    for (const auto& [term, object] : Relations()) {
        if (!first) json += ',';
        first = false;
        json += "{\"termKey\":" + JsonString(term) + ",\"objectKey\":" + JsonString(object) + "}";
    }
    json += "]}\n";
    NoStore(res);
    res.set_content(json, kJson);
}

}  // namespace varnock::devserver
