/*
 * Serves a small site over cpp-httplib with a login, relate and unrelate requests and, when the
 * settings ask, faults. Install wires a server: the pre-routing handler starts the clock and
 * checks Basic authentication, a route answers, and the logger writes the line. A relate request
 * goes from HandleRelate to AnswerRelate, which asks the fault models, counts the request against
 * its login, checks the keys and then changes the relations. mutex_ covers sessions and relations,
 * faultsMutex_ the fault models' changing state, holdMutex_ the set of stopped servers and
 * logMutex_ the log. Thread-local variables carry a request's start and fate from the handlers to
 * the logger.
 */
#include "OstraneServer.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

namespace varnock::devserver {

namespace {

// Both path forms: the base Varnock builds ends in "/", so real requests start with "//".
constexpr char kRelatePattern[] = R"(/{1,2}term/object/relateObject\.spg)";
constexpr char kUnrelatePattern[] = R"(/{1,2}term/object/unrelateObject\.spg)";

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";

// The title is escaped here but the body goes in as it is, so callers must escape whatever text of
// users or requests they put in it.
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
    // After a failed login this is what the client sent, and it lands inside a quoted attribute,
    // so it has to be escaped. The password is not sent back.
    body += HtmlEscape(user);
    body +=
        "\"></p>\n"
        "<p><label for=\"password\">Password</label>\n"
        "<input type=\"password\" id=\"password\" name=\"password\" "
        "autocomplete=\"current-password\"></p>\n"
        "<p><button type=\"submit\" id=\"login\">Log in</button></p>\n";
    // Carries the pop-up mode through the POST, so that HandleLogin knows it and a failed attempt
    // shows the pop-up's form again.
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

// Must stand after the button in the page, since it looks the button up as soon as it runs. When
// the pop-up's message arrives the page reloads, now with the session's cookie, and
// HandlePopupLogin shows the user as signed in. The message text must equal the one in
// kSignedInPage.
constexpr char kSignInScript[] =
    "<script>\n"
    "document.getElementById('sign-in').addEventListener('click', function () {\n"
    "  window.open('/login?popup=1', 'ostrane-sign-in', 'width=480,height=420');\n"
    "});\n"
    "window.addEventListener('message', function (e) {\n"
    "  if (e.origin === location.origin && e.data === 'ostrane-signed-in') location.reload();\n"
    "});\n"
    "</script>\n";

// The pages and answers that use this depend on the session or on changing state, so a stored copy
// could show a login or a relation that is gone.
void NoStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
}

void JsonError(httplib::Response& res, int status, std::string_view message) {
    res.status = status;
    NoStore(res);
    res.set_content("{\"error\":" + JsonString(message) + "}\n", kJson);
}

// To clear the cookie it is sent again with the same name and path and Max-Age=0, which makes the
// browser drop it at once; with another path the old one would stay. HttpOnly keeps it from the
// pages' scripts.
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
    // Each control character becomes one '?', so "a\nb" is logged as "a?b". Bytes from 0x80 on
    // stay, which keeps UTF-8 readable; the unsigned type is what keeps them from looking smaller
    // than 0x20.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

// " termKey=847 objectKey=2582" for a relate or unrelate request, so that the log shows which
// pairs arrived; no other parameter, since a query may carry anything.
std::string RelateKeysOf(const httplib::Request& req) {
    // Built once, at the first call, as compiling a regex for each log line would be slow.
    // regex_match wants the whole path to fit one of the two patterns.
    static const std::regex kRelateOrUnrelate(std::string(kRelatePattern) + '|' + kUnrelatePattern);
    if (!std::regex_match(req.path, kRelateOrUnrelate)) return "";
    std::string keys;
    for (const char* name : {"termKey", "objectKey"}) {
        // A missing key is left out, while an empty one shows as "termKey=", so the log tells the
        // two apart.
        if (req.has_param(name))
            keys += std::string(" ") + name + '=' + Printable(req.get_param_value(name));
    }
    return keys;
}

// 2026-12-21T11:05:09.042Z
std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = std::time_t(ms.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    // n is the 19 characters of date and time, and the milliseconds go right behind them: a
    // remainder of 42 becomes ".042Z". Together that is 24 characters and the final zero, within
    // the 32.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", int(ms.count() % 1000));
    return text;
}

// When this thread's request reached routing; httplib serves a connection on one thread.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

// This thread's request went unanswered: held (and logged at its arrival) or cut.
enum class TUnanswered { No, Held, Cut };
// HandleRelate sets it and the logger reads and resets it on the same thread, so the thread's next
// request starts from No.
thread_local TUnanswered unanswered = TUnanswered::No;

// enqueue returns nothing in older httplib, whether it took the task in newer ones.
using TEnqueued = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>{}));

// httplib's pool, which first lets go of the requests its server holds: its shutdown, once
// the server stops, waits for every connection's thread. Newer httplib makes its pool final,
// so this one holds it.
class TServingPool final : public httplib::TaskQueue {
public:
    explicit TServingPool(std::function<void()> stopping)
        : pool_(kServingThreads), stopping_(std::move(stopping)) {}
    // Returning the call's result compiles for either TEnqueued, as a function returning void may
    // return a void expression.
    TEnqueued enqueue(std::function<void()> fn) override { return pool_.enqueue(std::move(fn)); }
    void shutdown() override {
        // Must come first: the pool's shutdown joins its threads, and one that waits in Hold would
        // not end until stopping_ has run.
        stopping_();
        pool_.shutdown();
    }

private:
    httplib::ThreadPool pool_;
    const std::function<void()> stopping_;
};

// Shared by the "held" line and the ordinary one. The time is that of writing the line, so for an
// answered request it is the end, not the arrival.
std::string LogStart(const httplib::Request& req) {
    return UtcTimestamp(std::chrono::system_clock::now()) + ' ' + Printable(req.method) + ' ' +
           Printable(req.path) + RelateKeysOf(req);
}

}  // namespace

// "847" is known; "", "12a" and the ten digits "1234567890" are not. The key stays text and is not
// read as a number, so "007" and "7" are two keys.
bool IsKnownKey(std::string_view key) {
    if (key.empty() || key.size() > 9) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

// basicAuthorization_ is made from credentials_, not from the parameter, which has been moved from
// by then; credentials_ must therefore stand before it in the class. settings is copied, not
// moved, because faults_ takes it as well.
TOstraneServer::TOstraneServer(TCredentials credentials, std::string jquery,
                               TServerSettings settings)
    : credentials_(std::move(credentials)),
      jquery_(std::move(jquery)),
      settings_(settings),
      basicAuthorization_("Basic " + Base64(credentials_.user + ':' + credentials_.password)),
      faults_(settings) {}

// True lets the request go on. On false the response already holds the complete 401, and the
// caller must not route the request further.
bool TOstraneServer::BasicAuthorized(const httplib::Request& req, httplib::Response& res) const {
    if (!settings_.basicAuth ||
        ConstantTimeEquals(req.get_header_value("Authorization"), basicAuthorization_))
        return true;
    res.status = 401;
    NoStore(res);
    // This header is what makes a browser ask for the name and password.
    res.set_header("WWW-Authenticate",
                   "Basic realm=\"" + std::string(kBasicRealm) + "\", charset=\"UTF-8\"");
    res.set_content("Authentication required.\n", "text/plain; charset=utf-8");
    return false;
}

bool TOstraneServer::Known(std::string_view key) const {
    return settings_.anyKeyKnown || IsKnownKey(key);
}

// The handlers keep `this`, the server's address and the log pointer, so this object and the log
// must outlive the server's run. With an outage set, a connection carries a single request: a
// kept-alive one would go on being served while new connections are refused.
void TOstraneServer::Install(httplib::Server& server, std::ostream* log) {
    HoldUntilStopped(server);
    // The server an outage will stop; after several calls of Install that is the last one.
    installed_ = &server;
    // httplib's default ends a connection after 5 requests.
    server.set_keep_alive_max_count(settings_.outageAfter != 0 ? 1 : kKeepAliveMaxRequests);
    server.set_keep_alive_timeout(kKeepAliveTimeout.count());
    // Without it, Nagle and delayed ACKs hold back many a keep-alive response by some 40 ms.
    server.set_tcp_nodelay(true);
    Route(server, log);
    // The text is fixed, so what an exception says does not reach the client.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("internal error\n", "text/plain; charset=utf-8");
        });
    // Runs before any route is chosen, so Basic authentication covers all paths, /login and
    // /jquery.min.js included. Handled ends the request with the 401 that BasicAuthorized has
    // filled in.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        requestStart = std::chrono::steady_clock::now();
        // The logger takes this back, and does so only when requestStart is set; the two belong
        // together.
        ++answering_;
        return BasicAuthorized(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                         : httplib::Server::HandlerResponse::Handled;
    });
    LogEachAnswer(server, log);
}

// Lets go of the requests held on server as its pool shuts down.
void TOstraneServer::HoldUntilStopped(httplib::Server& server) {
    // httplib calls this whenever the server starts to listen, and owns the pool it returns.
    // Taking the server out of stopped_ lets it hold requests again when it listens anew, as after
    // an outage; otherwise Hold would return at once.
    server.new_task_queue = [this, &server] {
        {
            std::lock_guard lock(holdMutex_);
            stopped_.erase(&server);
        }
        return new TServingPool([this, &server] {
            {
                std::lock_guard lock(holdMutex_);
                // Changed under the mutex that Hold waits with, so a thread between its check and
                // its sleep cannot miss the wake-up below.
                stopped_.insert(&server);
            }
            // Wakes all held requests, as several may wait; those of another server find it not
            // stopped and sleep on.
            holdEnds_.notify_all();
        });
    };
}

void TOstraneServer::Route(httplib::Server& server, std::ostream* log) {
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
    // One handler for both methods: the home page's link sends a GET, and a form can send a POST.
    const auto logout = [this](const httplib::Request& req, httplib::Response& res) {
        HandleLogout(req, res);
    };
    server.Get("/logout", logout);
    server.Post("/logout", logout);
    server.Get(
        "/", [this](const httplib::Request& req, httplib::Response& res) { HandleHome(req, res); });
    // The server goes along because a held request waits for the stop of the very server it came
    // in on.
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
        // The two numbers are read one after the other without a lock, so under load they may
        // belong to slightly different moments.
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
}

void TOstraneServer::LogEachAnswer(httplib::Server& server, std::ostream* log) {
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
            // Without the reset, an unreadable request next on this thread would be timed from
            // this one's start and would lower answering_ a second time.
            requestStart.reset();
            --answering_;
        }
        // Reads and resets in one step, before the early return below, so a held request leaves
        // nothing behind for the next one.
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

// A null log means no logging. The lock keeps the lines of concurrent requests whole, and the
// flush lets a reader of the log see a line as soon as it is written.
void TOstraneServer::WriteLog(std::ostream* log, const std::string& line) {
    if (!log) return;
    std::lock_guard lock(logMutex_);
    *log << line << std::flush;
}

// Returns a copy made under the lock, so callers can build a page from it without keeping other
// requests waiting.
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
    // A request may carry more than one Cookie header, and one header more than one cookie. From
    // "a=1; OSTRANE_SESSION=ab" the first pair is passed over, the second loses its leading blank,
    // and "ab" is kept.
    for (auto h = first; h != last; ++h) {
        std::string_view rest = h->second;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            // With no ';' left, rest becomes empty and ends the loop; adding 1 to npos would give
            // 0 and read the same pair again for ever.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
                pair.remove_prefix(1);
            // Splits at the first '=', so a value may hold more of them.
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos ||
                pair.substr(0, eq) != TOstraneServer::kSessionCookie)
                continue;
            std::string token(pair.substr(eq + 1));
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
                token.pop_back();
            // All are kept, since a client may send the name twice, say with an old and a new
            // value; the callers try them in turn.
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

}  // namespace

// Gives the first token that belongs to a live session. It takes mutex_ itself, so it must not be
// called with that lock held.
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
        // The message does not tell which of the two was wrong, and the form comes back with the
        // user name filled in.
        res.status = 401;
        res.set_content(LoginPage("Wrong user name or password. Please try again.", user, popup),
                        kHtml);
        return;
    }
    // Found before the lock below, because SessionOf takes the same mutex. The new login replaces
    // this session, so a browser that logs in again does not leave its old one alive.
    const std::optional<std::string> previous = SessionOf(req);
    const std::string token = RandomHex(32);
    {
        std::lock_guard lock(mutex_);
        if (previous) sessions_.erase(*previous);
        sessions_.insert(token);
    }
    res.set_header("Set-Cookie", SessionCookie(token, false));
    // A pop-up gets a page instead of a redirect: its script tells the opener and closes the
    // window.
    if (popup) return res.set_content(Page("Signed in", kSignedInPage), kHtml);
    // 303 makes the browser fetch "/" with GET, so reloading the home page does not send the
    // password form again.
    res.set_redirect("/", 303);
    res.set_content("Logged in.\n", "text/plain; charset=utf-8");
}

void TOstraneServer::HandleLogout(const httplib::Request& req, httplib::Response& res) {
    if (const std::optional<std::string> session = SessionOf(req)) {
        // SessionOf has let go of the lock by now, so another logout may have been quicker;
        // erasing an absent token does nothing.
        std::lock_guard lock(mutex_);
        sessions_.erase(*session);
    }
    NoStore(res);
    // Sent even without a live session, so a stale cookie goes too.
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
        // With any key allowed, a key can be any text a client sent, markup included, so both are
        // escaped.
        body += "<tr><td>" + HtmlEscape(term) + "</td><td>" + HtmlEscape(object) + "</td></tr>\n";
    }
    body += "</tbody>\n</table>\n";
    res.set_content(Page("Ostrane development server", body), kHtml);
}

void TOstraneServer::HandlePopupLogin(const httplib::Request& req, httplib::Response& res) const {
    NoStore(res);
    std::string body = "<h1>Ostrane development server: sign in</h1>\n";
    // The page has two states: with a session it names the user, without one it offers the button.
    // The script's reload leads from the second to the first.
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
    const auto now = std::chrono::steady_clock::now();
    // Filled under the lock and used after it, so that building the answer does not hold up other
    // requests' turn at the fault models.
    std::optional<TTurnedAway> away;
    {
        std::lock_guard lock(faultsMutex_);
        // Closes the listening socket only; this request is still answered.
        if (faults_.BeginsOutage(number, now))
            if (auto* server = installed_.load()) server->stop();
        // Asked even when this request has just begun the outage, since it is answered like any
        // other and the limiters must count it.
        away = faults_.TurnedAway(number, now);
    }
    if (!away) return false;
    // An empty retryAfter sends no header at all, which differs from a Retry-After of 0.
    if (away->retryAfter) res.set_header("Retry-After", std::to_string(*away->retryAfter));
    JsonError(res, away->status, away->error);
    return true;
}

// Empty until an outage has begun; it stays set once the outage is over.
std::optional<std::chrono::steady_clock::time_point> TOstraneServer::OutageEnd() const {
    std::lock_guard lock(faultsMutex_);
    return faults_.OutageEnd();
}

TOstraneServer::TRelateLogin TOstraneServer::CountRelateRequest(const httplib::Request& req) {
    const std::vector<std::string> tokens = SessionTokens(req);
    // One lock for the look-up and the count: concurrent requests of one session each count,
    // and none of them sees the session half ended.
    std::lock_guard lock(mutex_);
    for (const auto& token : tokens) {
        if (sessions_.count(token)) {
            // With a login of 2 requests, the first two count to 1 and 2 and are valid; the third
            // makes 3, which is more than 2, and ends the login. That third request already gets
            // the used-up answer.
            if (faults_.LoginEnded(++sessionUse_[token])) {
                sessions_.erase(token);
                sessionUse_.erase(token);
                // Remembered so that later requests with this cookie still get the ended session's
                // answer, not the 401 of a cookie the server does not know.
                usedUp_.insert(token);
                return TRelateLogin::UsedUp;
            }
            return TRelateLogin::Valid;
        }
        // Tokens are tried in the order they were sent, and the first that is live or used up
        // decides.
        if (usedUp_.count(token)) return TRelateLogin::UsedUp;
    }
    return TRelateLogin::None;
}

// The login page and the JSON error leave the status at httplib's default, 200, so a client has to
// look at the body to notice that the request did nothing.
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
    // Logged before the wait, because the logger, which runs when the request is over, leaves held
    // requests out.
    WriteLog(log, LogStart(req) + " held\n");
    ++held_;
    {
        std::unique_lock lock(holdMutex_);
        // The condition is checked before sleeping, so a request that arrives as the server stops
        // does not wait. Until then it occupies one of the pool's threads.
        holdEnds_.wait(lock, [&] { return stopped_.count(&server) > 0; });
    }
    --held_;
}

void TOstraneServer::HandleRelate(const httplib::Server& server, std::ostream* log,
                                  const httplib::Request& req, httplib::Response& res,
                                  bool relate) {
    // Numbers start at 1 and count relate and unrelate requests together; the fault settings refer
    // to this number. Refused requests use one up as well.
    const std::size_t number = ++relateRequests_;
    const std::size_t under = ++relating_;
    // Raises the peak without a lock. If another thread changes it meanwhile, the exchange fails
    // and loads the new value: with 5 under way and a peak of 3, a change to 4 leads to another
    // try, a change to 6 ends the loop.
    for (std::size_t peak = peakRelating_; under > peak;)
        if (peakRelating_.compare_exchange_weak(peak, under)) break;
    // Lowers the count on each way out of this function, the held request's return and an
    // exception included.
    struct TDone {
        std::atomic<std::size_t>& relating;
        ~TDone() { --relating; }
    } done{relating_};
    if (faults_.Held(number)) {
        Hold(server, log, req);
        // Should the connection stay, it still learns that nothing was done.
        if (CutConnection(req)) unanswered = TUnanswered::Held;
        return JsonError(res, 503, "server stopping");
    }
    // Every answer waits, refusals too; it holds this connection's thread, not the others.
    if (settings_.answerDelay.count() > 0) std::this_thread::sleep_for(settings_.answerDelay);
    AnswerRelate(req, res, relate, number);
    // Comes after the work, so the relation has changed although the client hears nothing. A
    // refused request can be cut too, as only its number counts.
    if (faults_.Cut(number) && CutConnection(req)) unanswered = TUnanswered::Cut;
}

void TOstraneServer::AnswerRelate(const httplib::Request& req, httplib::Response& res, bool relate,
                                  std::size_t number) {
    // Asked before the login is looked at, so a request turned away here does not use up one of
    // its login's requests; one refused below for its keys does.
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
        // Both tell whether the set changed: insert yields false for a pair already there, and
        // erase 0 for one that is absent. A repeated request thus succeeds with "changed":false.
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
    // Relations() gives a copy that lives for the whole loop, so no lock is held while the text is
    // built.
    for (const auto& [term, object] : Relations()) {
        // A comma goes before each entry but the first, so no relations give {"relations":[]}.
        if (!first) json += ',';
        first = false;
        json += "{\"termKey\":" + JsonString(term) + ",\"objectKey\":" + JsonString(object) + "}";
    }
    json += "]}\n";
    NoStore(res);
    res.set_content(json, kJson);
}

}  // namespace varnock::devserver
