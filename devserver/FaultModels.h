#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "Limiters.h"
#include "ServerSettings.h"

// What a busy or failing server does to the relate and unrelate requests, apart from HTTP: the
// development server asks it for each request, and a test can ask it with a clock of its own.
// Each limiter is a model of varnock_faults (devserver/faults), which the simulated server of
// the relate tests uses too; this puts them together as the options ask.
namespace varnock::devserver {

using TFaultTime = std::chrono::steady_clock::time_point;

// An answer that turns a request away; the request does nothing.
struct TTurnedAway {
    int status = 503;
    std::optional<std::size_t> retryAfter;  // seconds; none: no Retry-After header
    std::string_view error;                 // the JSON answer's "error"
};

// The faults of TServerSettings, for requests numbered from 1 in the order they reach the
// server. Not thread-safe: its caller serialises the calls, in that order.
class TFaultModels {
public:
    explicit TFaultModels(const TServerSettings& settings)
        : s_(settings),
          bucket_(double(settings.rateLimit), settings.burst),
          counter_(settings.rateWindow),
          busy_(settings.busyEvery, settings.busyAtRandom) {}

    // Request `number` at `now` begins the outage: the server stops listening until
    // OutageEnd(). It is still answered.
    bool BeginsOutage(std::size_t number, TFaultTime now);
    std::optional<TFaultTime> OutageEnd() const {
        return outage_ ? std::optional(outage_->End()) : std::nullopt;
    }

    // How request `number`, at `now`, is turned away: the maintenance, every K-th busy, the
    // token bucket or the second's count. Nothing when it goes on to be done.
    std::optional<TTurnedAway> TurnedAway(std::size_t number, TFaultTime now);

    // Request `number` is held unanswered until the server stops.
    bool Held(std::size_t number) const { return s_.silentAfter != 0 && number >= s_.silentAfter; }
    // Request `number` is done and its connection then cut before any answer.
    bool Cut(std::size_t number) const { return s_.cutEvery != 0 && number % s_.cutEvery == 0; }
    // A login that has taken `requests` relate or unrelate requests, this one included, has
    // ended with it.
    bool LoginEnded(std::size_t requests) const {
        return s_.sessionRequests != 0 && requests > s_.sessionRequests;
    }

private:
    bool InMaintenance(std::size_t number, TFaultTime now);

    const TServerSettings s_;
    std::optional<faults::TFaultWindow> outage_, maintenance_;
    faults::TTokenBucket bucket_;
    faults::TSecondCounter counter_;
    faults::TBusyAnswers busy_;
};

}  // namespace varnock::devserver
