#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>

namespace varnock {

// What the server served lately: answers a second over a stretch of the run's time, the
// pauses it asked for left out, as they are no time it could serve in.
class TServedRate {
public:
    using TTime = std::chrono::steady_clock::time_point;
    using TDuration = std::chrono::steady_clock::duration;

    // Served answers are kept this long: long enough that a limiter's burst does not pass for
    // its rate.
    static constexpr auto kMeasured = std::chrono::seconds(2);

    explicit TServedRate(TTime started) : started_(started) {}

    void Served(TTime now) { served_.push_back(now); }
    // A pause from `from` until `until`; `longer` when it lengthens the one in force.
    void Paused(TTime from, TTime until, bool longer);
    // Drops what is older than kMeasured.
    void Forget(TTime now);

    // Served a second over the last `over` (at most kMeasured).
    double Over(TTime now, TDuration over) const;
    // Answers served within kMeasured.
    std::size_t Count() const { return served_.size(); }

private:
    const TTime started_;
    std::deque<TTime> served_;
    // The pauses that ended within kMeasured, and the one in force.
    std::deque<std::pair<TTime, TTime>> pauses_;
};

}  // namespace varnock
