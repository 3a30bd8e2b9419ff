#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace varnock {

// The requests that may be outstanding at once: before the server has asked for anything,
// all the pace there is. It opens by one with every answer served, as far as the most, once
// the run's first second is over, and closes by half at every slow-down.
class TWindow {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // The window stays the first one for this long: a limiter that counts whole seconds
    // shows within the first, and every request outstanding when it does is turned away (a
    // wiki's counter at 40 a second turned away 62 of a window grown to 72). The first window
    // fills the browser's 6 connections as well as more: against the development server, a
    // run held to 32 outstanding took as long (2.4-2.6 s for 2,000 pairs, 2.5 s with 256).
    static constexpr auto kFirstFor = std::chrono::seconds(1);

    // Without a rate, a batch is worth an evaluation from this share of the window on: big
    // enough that evaluations do not cost more than the requests, small enough to keep it full.
    static constexpr std::size_t kWorthABatch = 8;

    TWindow(std::size_t first, std::size_t most, TTime started)
        : most_(std::max<std::size_t>(1, most)),
          first_(std::clamp<std::size_t>(first, 1, most_)),
          size_(first_),
          opens_(started + kFirstFor) {}

    std::size_t Size() const { return size_; }
    void Served(TTime now) {
        if (now >= opens_) size_ = std::min(most_, size_ + 1);
    }
    void Halve() { size_ = std::max<std::size_t>(1, size_ / 2); }
    // A server that could not be reached answers again: no more than the first window at once.
    void Restart() { size_ = std::min(size_, first_); }
    // How many requests of at most `batch` are worth an evaluation.
    std::size_t Worth(std::size_t batch) const {
        return std::max<std::size_t>(1, std::min(batch, size_ / kWorthABatch));
    }

private:
    std::size_t most_, first_, size_;
    TTime opens_;
};

}  // namespace varnock
