#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// What a development server is told: how it answers, and the faults it shows.
namespace varnock::devserver {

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

}  // namespace varnock::devserver
