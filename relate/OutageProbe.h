#pragma once

#include <chrono>
#include <cstddef>

namespace varnock {

class TRunClock;

// The probe of a server that cannot be reached: one request at a time, 1 s, 2 s, 4 s, 8 s
// apart and then every `longest`, each with up to a quarter more so that clients do not come
// back together. Errors of requests sent before the first one fail on their own; only a probe
// that fails makes the next wait longer.
class TOutageProbe {
public:
    using TTime = std::chrono::steady_clock::time_point;

    explicit TOutageProbe(std::chrono::milliseconds longest) : longest_(longest) {}

    bool Probing() const { return probing_; }
    // A network error to a request sent at `sentAt`.
    void Failed(TTime now, TTime sentAt, TRunClock& clock);
    // An answer: the server is back. True when it ends the probing.
    bool Answered();
    void Started() { out_ = true; }
    std::size_t MayStart(TTime now, std::size_t outstanding) const {
        return !out_ && outstanding == 0 && now >= next_ ? 1 : 0;
    }
    // When the next probe may go, no sooner than `heldUntil`; TTime::max() while one is out.
    TTime NextStart(std::size_t outstanding, TTime heldUntil) const;

private:
    const std::chrono::milliseconds longest_;
    bool probing_ = false, out_ = false;
    unsigned probes_ = 0;
    TTime since_{}, next_{};
};

}  // namespace varnock
