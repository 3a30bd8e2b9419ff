#pragma once

#include <algorithm>
#include <cstddef>

namespace varnock {

// The requests that may be outstanding at once: before the server has asked for anything,
// all the pace there is. It opens by one with every answer served, as far as the most, and
// closes by half at every slow-down.
class TWindow {
public:
    // Without a rate, a batch is worth an evaluation from this share of the window on: big
    // enough that evaluations do not cost more than the requests, small enough to keep it full.
    static constexpr std::size_t kWorthABatch = 8;

    TWindow(std::size_t first, std::size_t most)
        : most_(std::max<std::size_t>(1, most)),
          first_(std::clamp<std::size_t>(first, 1, most_)),
          size_(first_) {}

    std::size_t Size() const { return size_; }
    void Served() { size_ = std::min(most_, size_ + 1); }
    void Halve() { size_ = std::max<std::size_t>(1, size_ / 2); }
    // A server that could not be reached answers again: no more than the first window at once.
    void Restart() { size_ = std::min(size_, first_); }
    // How many requests of at most `batch` are worth an evaluation.
    std::size_t Worth(std::size_t batch) const {
        return std::max<std::size_t>(1, std::min(batch, size_ / kWorthABatch));
    }

private:
    std::size_t most_, first_, size_;
};

}  // namespace varnock
