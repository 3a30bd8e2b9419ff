#pragma once

#include <chrono>

namespace varnock {

// Answers due and none come for this long: the run stops waiting for them. The page's
// scripts get as long.
inline constexpr std::chrono::milliseconds kAnswerTimeout{30'000};

// The run's sense of time and its dice, which tests replace.
class TRunClock {
public:
    virtual ~TRunClock() = default;
    // For waits and timeouts.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // For the dates of Retry-After.
    virtual std::chrono::system_clock::time_point Date() = 0;
    // A number in [0, 1), for jitter.
    virtual double Random() = 0;
};

}  // namespace varnock
