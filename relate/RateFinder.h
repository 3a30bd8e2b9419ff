#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>

#include "AnswerWindow.h"
#include "ServedRate.h"

namespace varnock {

// The rate finder: from no rate to one below what the server served when it first asked to
// slow down; down again at each slow-down, back up while answers are served, quickly and then
// carefully around where the limit was (as TCP CUBIC grows its window, and the cloud SDKs'
// adaptive retry its token bucket's rate), and it remembers where that was. A climb that
// went well past the last limit goes back to the rate it had a second before, the last one
// the server took, not to a share of where it got to.
class TRateFinder {
public:
    using TTime = std::chrono::steady_clock::time_point;

    struct TLimits {
        // A slow-down sets the rate to this share of where the limit showed: far enough below
        // it that the crowd the run sent too fast drains, near enough to lose little.
        double backOff = 0.8;
        // From there back to the limit in about (1 - backOff)^(1/3) of this, then on beyond
        // it: twice the limit after this much again. Slow-downs at about the same rate, one
        // after the other, make it up to `slowestGrowth`: the run has found the server's rate
        // and stays near it longer.
        std::chrono::milliseconds growth{1000};
        std::chrono::milliseconds slowestGrowth{4000};
        // Requests a second, at least, while a rate is set: a server that takes none at all
        // is told by the run's stop, not by a rate of nothing.
        double slowest = 1.0;
    };

    TRateFinder(TLimits limits, TTime started)
        : limits_(limits), started_(started), growth_(limits.growth) {}

    bool HasRate() const { return rate_ > 0.0; }
    // Requests a second; 0 before the first slow-down.
    double Rate() const { return rate_; }
    // Requests sent since the last slow-down count towards the rate sent.
    void Started(std::size_t n) { sent_ += n; }
    // An answer to a request sent since the last slow-down.
    bool Fresh(TTime sentAt) const { return sentAt >= slowedAt_; }
    // The answer to a request sent since the last slow-down.
    void Answer(TPace pace) { sinceSlowDown_.Add(pace); }

    // Served: the rate climbs, a pause in force until `heldUntil` being no time of growth.
    void Climb(TTime now, TTime heldUntil, const TServedRate& served);
    // The server limits the rate. `fresh`: the answer is to a request sent since the last
    // slow-down; `namesItsWait`: it asked for a wait; `paused`: it pauses the run too.
    // None when the answer is of the crowd of the last slow-down and changes nothing.
    enum class TChange { None, Doubled, SlowedDown };
    TChange SlowDown(TTime now, bool fresh, bool namesItsWait, bool paused,
                     const TServedRate& served);

private:
    bool TurnsAwayWhateverTheRate(double share, double sent, bool namesItsWait) const;
    // The rate set at `at`, as far back as the last slow-down; 0 before it.
    double RateAt(TTime at) const;
    void Set(TTime now, double rate);

    const TLimits limits_;
    const TTime started_;
    double rate_ = 0.0;
    // Where the limit showed at the last slow-down, and at the one before: a limiter that
    // counts whole seconds turns away the end of each, and a run too fast for it slows down
    // twice, once from a rate above it and once to below.
    double limit_ = 0.0, limitBefore_ = 0.0;
    std::chrono::milliseconds growth_;
    TTime slowedAt_{};
    // The rates set since the last slow-down, each from when it was set; the oldest is the
    // one in force a second ago.
    std::deque<std::pair<TTime, double>> rates_;
    // The requests sent since the last slow-down, and the answers to them; the rate they went
    // at, and the share turned away, at the last slow-down.
    std::size_t sent_ = 0;
    TAnswerWindow sinceSlowDown_;
    double sentAtSlowDown_ = 0.0, shareAtSlowDown_ = 0.0;
    // Slowed down first before the server had served enough to know its rate: the rate
    // doubles with what is served until the next slow-down.
    bool unknown_ = false;
    // A slow-down was doubted (slowing down did not help), and a limit showed after all.
    bool doubted_ = false, limitShowed_ = false;
};

}  // namespace varnock
