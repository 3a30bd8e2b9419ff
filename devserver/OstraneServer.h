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
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FaultModels.h"
#include "ServerSettings.h"
#include "ServerSocket.h"
#include "TextCodecs.h"

namespace varnock::devserver {

// The one account the server knows.
struct TCredentials {
    std::string user;
    std::string password;
};

// (termKey, objectKey), both as text after percent-decoding.
using TRelation = std::pair<std::string, std::string>;

// A key the server knows unless told otherwise: 1 to 9 ASCII digits.
bool IsKnownKey(std::string_view key);

// One thread serves one connection for its whole life: a browser's 6 connections per server,
// its extra connections for other pages and profiles, and several test clients, with room.
constexpr std::size_t kServingThreads = 64;
// As nginx: long runs reuse their connections, and a connection still ends now and then.
constexpr std::size_t kKeepAliveMaxRequests = 1000;
// Covers any pause within a run; an idle connection holds a thread.
constexpr std::chrono::seconds kKeepAliveTimeout{10};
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
    void HoldUntilStopped(httplib::Server& server);
    void Route(httplib::Server& server, std::ostream* log);
    void LogEachAnswer(httplib::Server& server, std::ostream* log);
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
    // Answers request `number` as the fault models turn it away, if they do; begins the
    // outage at its request.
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

    // Guarded by mutex_: relate requests per login, logins used up.
    std::map<std::string, std::size_t> sessionUse_;
    std::set<std::string> usedUp_;
    mutable std::mutex faultsMutex_;
    TFaultModels faults_;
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

}  // namespace varnock::devserver
