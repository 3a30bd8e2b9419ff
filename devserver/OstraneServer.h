#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnock::devserver {

// The one account the server knows.
struct TCredentials {
    std::string user;
    std::string password;
};

// (termKey, objectKey), both as text after percent-decoding.
using TRelation = std::pair<std::string, std::string>;

// How a login that has ended answers its relate and unrelate requests.
enum class TSessionEnd {
    Redirect,   // 302 to /login
    LoginPage,  // 200 with the login page itself
    JsonError,  // 200 with {"success":false,"error":"session expired"}
    Forbidden,  // 403 with a page on an expired security token, as a CSRF check answers
    SignOn,     // 302 to a sign-on server elsewhere: signOnUrl
};

// How the server answers, beyond its one account.
struct TServerSettings {
    // Each relate and unrelate answer waits this long, as a server writing to a database does.
    std::chrono::milliseconds answerDelay{0};
    // Every key is known, not only IsKnownKey's: for tests of how keys travel.
    bool anyKeyKnown = false;
    // Every page asks for HTTP Basic authentication with the account's user and password.
    bool basicAuth = false;

    // A server as busy as a real one; 0 turns each off. Requests answered busy do nothing.
    // A login lasts this many relate or unrelate requests; later ones with its cookie are
    // answered as sessionEnds says, and do nothing.
    std::size_t sessionRequests = 0;
    TSessionEnd sessionEnds = TSessionEnd::Redirect;
    std::string signOnUrl{};  // absolute, for TSessionEnd::SignOn
    // Every busyEvery-th relate or unrelate request is answered 503 with Retry-After:
    // busyRetryAfter.
    std::size_t busyEvery = 0;
    std::size_t busyRetryAfter = 1;
    // Then each one is busy at random, one in busyEvery, as a loaded server's are; the same
    // draws every start.
    bool busyAtRandom = false;
    // As nginx's limit_req with nodelay: relate or unrelate requests beyond rateLimit a second
    // and burst more at once are answered at once with rateLimitStatus, with a Retry-After of
    // retryAfter seconds when set, none otherwise.
    std::size_t rateLimit = 0;
    std::size_t burst = 0;
    // As a wiki's ping limiter: a counter of relate or unrelate requests that lives one second
    // from the first request it counts; beyond rateWindow in it, each is answered with
    // rateLimitStatus and a Retry-After of retryAfter seconds, else of the second's rest
    // rounded up, 1.
    std::size_t rateWindow = 0;
    int rateLimitStatus = 503;
    std::optional<std::size_t> retryAfter{};
    // After outageAfter relate or unrelate requests the server stops listening for outageFor,
    // so that connections are refused, as while a server restarts; each connection then
    // carries one request, so that the outage meets every later one.
    std::size_t outageAfter = 0;
    std::chrono::seconds outageFor{0};
    // From the maintenanceAfter-th relate or unrelate request on, for maintenanceFor, every one
    // is answered 503 with Retry-After: maintenanceRetryAfter and does nothing, as a site in
    // maintenance answers.
    std::size_t maintenanceAfter = 0;
    std::chrono::milliseconds maintenanceFor{0};
    std::size_t maintenanceRetryAfter = 0;
    // As a lossy network, 0 off. From the silentAfter-th relate or unrelate request on, each is
    // logged when it arrives and never answered: held until its server stops, then its
    // connection closes. Every cutEvery-th one does its work and its connection then closes
    // before any answer, as when a connection drops after the server did the work.
    std::size_t silentAfter = 0;
    std::size_t cutEvery = 0;
};

// A key the server knows unless told otherwise: 1 to 9 ASCII digits.
bool IsKnownKey(std::string_view key);

// One thread serves one connection for its whole life: a browser's 6 connections per server,
// its extra connections for other pages and profiles, and several test clients, with room.
constexpr std::size_t kServingThreads = 64;
// As nginx: long runs reuse their connections, and a connection still ends now and then.
constexpr std::size_t kKeepAliveMaxRequests = 1000;
// Covers any pause within a run; an idle connection holds a thread.
constexpr std::chrono::seconds kKeepAliveTimeout{10};
// Connections the kernel queues before they are accepted (httplib's is 5): many clients may
// connect at once.
constexpr int kListenBacklog = 128;

// Where a server listens, or why it could not.
struct TBinding {
    int port = 0;
    std::string error;  // empty when bound
};

// Binds server to host and port (0 picks a free one) with SO_REUSEADDR only: httplib's default
// SO_REUSEPORT lets a second server share a busy port. Listens with kListenBacklog.
TBinding Bind(httplib::Server& server, const std::string& host, int port);

// What an Ostrane server shows Varnock: a login form that sets a session cookie, the relate and
// unrelate requests (only with a session, only for known keys), a home page and a JSON list of
// the relations, and jQuery for every page. Holds the relations and sessions in memory; safe for
// httplib's pool.
class TOstraneServer {
public:
    static constexpr std::string_view kSessionCookie = "OSTRANE_SESSION";
    static constexpr std::string_view kBasicRealm = "Ostrane development server";

    // jquery: the text served as /jquery.min.js.
    TOstraneServer(TCredentials credentials, std::string jquery, TServerSettings settings = {});
    TOstraneServer(const TOstraneServer&) = delete;
    TOstraneServer& operator=(const TOstraneServer&) = delete;

    // Registers every route on server and sets how it serves (threads, keep-alive,
    // TCP_NODELAY); with log, one line per request (UTC time, method, path, status, time taken;
    // "held" at its arrival for a request never answered, "cut" for the status of one whose
    // connection closed before its answer). Stopping server lets go of its held requests.
    // This object must outlive the server's serving.
    void Install(httplib::Server& server, std::ostream* log = nullptr);

    // Requests routed and not yet answered.
    std::size_t Answering() const { return answering_; }
    // Relate and unrelate requests received, and the most of them under way at once; also
    // served, with a login, as JSON at /api/stats.
    std::size_t RelateRequests() const { return relateRequests_; }
    std::size_t PeakRelating() const { return peakRelating_; }
    // Relate and unrelate requests held unanswered now.
    std::size_t Held() const { return held_; }

    // When the outage that began ends; nothing while none began. The server that was
    // installed last has stopped listening by then.
    std::optional<std::chrono::steady_clock::time_point> OutageEnd() const;

    // The relations, sorted.
    std::vector<TRelation> Relations() const;
    std::size_t SessionCount() const;

private:
    std::optional<std::string> SessionOf(const httplib::Request& req) const;
    void HandleLogin(const httplib::Request& req, httplib::Response& res);
    void HandleLogout(const httplib::Request& req, httplib::Response& res);
    void HandleHome(const httplib::Request& req, httplib::Response& res) const;
    void HandlePopupLogin(const httplib::Request& req, httplib::Response& res) const;
    // False, with the 401 challenge in res, unless req carries the account in Basic form.
    bool BasicAuthorized(const httplib::Request& req, httplib::Response& res) const;
    // Holds, answers or cuts a relate or unrelate request that came to server.
    void HandleRelate(const httplib::Server& server, std::ostream* log, const httplib::Request& req,
                      httplib::Response& res, bool relate);
    void AnswerRelate(const httplib::Request& req, httplib::Response& res, bool relate,
                      std::size_t number);
    void AnswerUsedUpLogin(httplib::Response& res) const;
    // Logs req at its arrival, then waits until server stops.
    void Hold(const httplib::Server& server, std::ostream* log, const httplib::Request& req);
    void WriteLog(std::ostream* log, const std::string& line);
    void HandleRelationsJson(const httplib::Request& req, httplib::Response& res) const;
    // Answers the request when the server is busy: 503 in maintenance and every K-th, the
    // limit's status over the rate or beyond the second's count; begins the outage and the
    // maintenance at their requests.
    bool AnsweredBusy(std::size_t number, httplib::Response& res);
    // A relate request's login: counted against --session-requests, or used up by it.
    enum class TRelateLogin { None, Valid, UsedUp };
    TRelateLogin CountRelateRequest(const httplib::Request& req);

    bool Known(std::string_view key) const;

    const TCredentials credentials_;
    const std::string jquery_;
    const TServerSettings settings_;
    const std::string basicAuthorization_;  // "Basic " and base64 of "user:password"

    mutable std::mutex mutex_;
    std::set<TRelation> relations_;
    std::set<std::string> sessions_;

    std::atomic<std::size_t> answering_ = 0;
    std::mutex logMutex_;

    // Guarded by mutex_: relate requests per login, logins used up, this second's requests.
    std::map<std::string, std::size_t> sessionUse_;
    std::set<std::string> usedUp_;
    // The limit's excess in thousandths of a request, as nginx keeps it, and when it was so.
    std::chrono::steady_clock::time_point limitedAt_{};
    long long excess_ = 0;
    // The window's first request and the requests counted in it.
    std::chrono::steady_clock::time_point windowStart_{};
    std::size_t inWindow_ = 0;
    std::minstd_rand busyDraws_{25};
    std::optional<std::chrono::steady_clock::time_point> outageEnd_;
    std::optional<std::chrono::steady_clock::time_point> maintenanceEnd_;
    std::atomic<httplib::Server*> installed_ = nullptr;
    std::atomic<std::size_t> relateRequests_ = 0;
    std::atomic<std::size_t> relating_ = 0;
    std::atomic<std::size_t> peakRelating_ = 0;

    // The servers that have stopped, whose held requests go; guarded by holdMutex_.
    std::mutex holdMutex_;
    std::condition_variable holdEnds_;
    std::set<const httplib::Server*> stopped_;
    std::atomic<std::size_t> held_ = 0;
};

// & < > " ' as character references.
std::string HtmlEscape(std::string_view text);

// A JSON string literal, quotes included: " \ and control characters escaped, UTF-8 kept,
// bytes that are not UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

// Equal texts, in a time that depends on the lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// bytes random bytes from the kernel's cryptographic source (getrandom), as lowercase hex.
std::string RandomHex(std::size_t bytes);

}  // namespace varnock::devserver
