#pragma once

#include <chrono>
#include <cstddef>

#include "PageLimits.h"

namespace varnock {

// The bucket that spends a rate: the rate fills it, each request takes one. It holds one
// while a poll's time holds fewer than two at the rate: one that went late is not made up for
// by the next going sooner, as a limiter without a burst turns away the one that comes too
// soon after the last. Faster, it holds those of a poll: a wait and an evaluation for each
// would not send them.
class TRateBucket {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // The requests a rate lets go at once, when at least two: those of one poll for answers.
    static constexpr auto kBurst = kPollRound;

    // Fills it at `rate` since it was last filled, no time before `heldUntil` counting.
    void Fill(TTime now, double rate, TTime heldUntil);
    // Requests it lets go now.
    std::size_t Whole() const;
    void Spend(std::size_t n);
    // None now, or one: the first request goes when a pause ends, the others at the rate.
    void Empty(TTime now) { Set(now, 0); }
    void One(TTime now) { Set(now, 1); }
    // How long until it holds one at `rate`.
    std::chrono::steady_clock::duration UntilOne(double rate) const;

    static double Size(double rate);

private:
    void Set(TTime now, double tokens) {
        tokens_ = tokens;
        filled_ = now;
    }
    double tokens_ = 0.0;
    TTime filled_{};
};

}  // namespace varnock
