#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "Pace.h"

namespace varnock {

class TRunClock;

// The pace of a run as a whole: how many requests may start now, and when the next may.
// A throttled answer delays its own line (the run does that); the whole run slows down only
// when the server throttles as a whole: a 429, or a real share of the recent answers
// throttled, and of the last hundred too when the answer names its wait (a busy answer).
// Until then there is no rate, only a window of outstanding requests that grows with every
// answer. A first slow-down sets a rate below what the server served in the last
// two seconds; one at a rate, below the rate set less the share turned away since the last,
// as far as it was sent. The rate grows back, quickly and then carefully around the rate it
// was at (as TCP CUBIC does), while answers are served; one at about the rate of one of the
// last two falls back only a little, and one before ten answers were served knows no rate,
// which doubles with what is served until the next. The answers that slowed the run are not
// judged again. Requests go one at a time at the rate, while a poll holds fewer than two. A
// server that turns away half as many below that rate as at it, once the run sent slower,
// does not limit the rate, and slowing down would not help: the rate doubles instead. A
// Retry-After pauses every request only when most recent answers were throttled: the server
// is in maintenance, or the run far too fast; after it, the answers that caused it are not
// judged again, and while it lasts they do not lengthen it. Network errors leave one probe at
// a time, 1 s, 2 s, 4 s, 8 s apart, with jitter.
class TPacer {
public:
    using TTime = std::chrono::steady_clock::time_point;

    struct TLimits {
        // Outstanding at most, ever, and before the first answer.
        std::size_t mostOutstanding = 256;
        std::size_t firstWindow = 32;
        // A throttled answer sets the rate to this share of the rate served.
        double backOff = 0.8;
        // From there back to the rate served in about (1 - backOff)^(1/3) of this, then on
        // beyond it: twice that rate after this much again. Slow-downs at about the same rate,
        // one after the other, make it up to `slowestGrowth`: the run has found the server's
        // rate and stays near it longer.
        std::chrono::milliseconds growth{1000};
        std::chrono::milliseconds slowestGrowth{4000};
        // Requests a second, at least, while a rate is set.
        double slowest = 1.0;
        // The longest wait between two probes, before jitter.
        std::chrono::milliseconds longestProbe{8000};
    };

    explicit TPacer(TRunClock& clock) : TPacer(clock, TLimits{}) {}
    TPacer(TRunClock& clock, TLimits limits);

    // How many requests may start now, `outstanding` being those sent and not answered yet.
    std::size_t MayStart(std::size_t outstanding);
    // `n` requests started now.
    void Started(std::size_t n);
    // How many requests make a batch worth an evaluation, of at most `batch`: a share of the
    // window while there is no rate; one at a rate or while probing, as the rate allows.
    std::size_t Worth(std::size_t batch) const;
    // When the next request may start; TTime::max() when only an answer can let one start.
    TTime NextStart(std::size_t outstanding);

    // An answer to a request that started at `sentAt`; retryAfter is the wait it asked for,
    // when it is to be waited for.
    void Answered(TPace pace, TTime sentAt,
                  std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

    // Requests a second while the server has asked to slow down; nothing before.
    std::optional<double> Rate() const;
    bool Probing() const { return probing_; }
    // Outstanding at most now.
    std::size_t Window() const { return window_; }
    TTime PausedUntil() const { return pausedUntil_; }

private:
    void Refill(TTime now);
    void Forget(TTime now);
    // Answers served a second, over the last `over` of the run's time that it was not paused.
    double ServedRate(TTime now, std::chrono::steady_clock::duration over) const;
    double Bucket() const;
    // Notes one answer among the recent ones; the share of them throttled, too fast or not.
    double Recent(TPace pace, TTime sentAt);
    void SlowDown(TTime now, bool fresh, bool askedToWait, bool paused);
    void Pause(TTime now, std::chrono::milliseconds length);

    TRunClock& clock_;
    const TLimits limits_;
    std::size_t window_;
    std::deque<TTime> served_;
    // The last answers, at most kRecent of them, and how many were throttled and too fast.
    struct TLastAnswers {
        std::deque<TPace> paces;
        std::size_t throttled = 0, tooFast = 0;
        void Add(TPace pace, std::size_t most);
        void Clear() { *this = {}; }
    };
    // The last answers, and those to requests sent since the last slow-down.
    TLastAnswers recent_, judged_;
    // The last answers, more of them, for throttled answers that name their wait.
    TLastAnswers lastHundred_;
    // Answers to requests sent before this are those of the crowd before the last pause;
    // whether they are still the recent ones, and how many were served since.
    TTime judgedFrom_{};
    bool stale_ = false, pausedOnce_ = false;
    std::size_t servedSincePause_ = 0, throttledSincePause_ = 0;
    // The requests started since the last slow-down, and the answers to them.
    struct TSinceDrop {
        std::size_t sent = 0, served = 0, throttled = 0;
        std::size_t Answers() const { return served + throttled; }
        double Share() const { return Answers() ? double(throttled) / double(Answers()) : 0.0; }
    } sinceDrop_;
    // The rate requests were started at before the last slow-down.
    double sentAtDrop_ = 0.0;
    // The share throttled at the last slow-down; whether a slow-down was doubted, and whether
    // a limit showed after it.
    double shareAtDrop_ = 0.0;
    bool doubted_ = false, limited_ = false;
    bool capped_ = false, blind_ = false;
    double rate_ = 0.0, wmax_ = 0.0, tokens_ = 0.0;
    // The rate of the slow-down before the last: a limiter that counts whole seconds turns
    // away the end of each, and a run too fast for it slows down twice, once from a rate
    // above it and once to below.
    double wmaxBefore_ = 0.0;
    TTime refilled_{}, droppedAt_{};
    std::chrono::milliseconds growth_;
    const TTime started_;
    TTime pausedUntil_{}, pauseBegan_{};
    // The pauses that ended within the time measured, and the one in force.
    std::deque<std::pair<TTime, TTime>> pauses_;
    bool probing_ = false, probeOut_ = false;
    unsigned probes_ = 0;
    TTime probingSince_{}, nextProbe_{};
};

}  // namespace varnock
