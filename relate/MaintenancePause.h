#pragma once

#include <chrono>

namespace varnock {

// The pause a server asks for with its Retry-After when it turns most requests away: it is in
// maintenance, or the run far too fast for it. It holds every request until it ends; the
// answers to requests sent before it are its crowd, which neither lengthens it nor is judged
// again after it.
class TMaintenancePause {
public:
    using TTime = std::chrono::steady_clock::time_point;

    TTime Until() const { return until_; }
    bool Holds(TTime now) const { return now < until_; }
    bool PausedOnce() const { return pausedOnce_; }

    // A pause of `length` from now: false when the one in force lasts as long.
    bool Pause(TTime now, std::chrono::milliseconds length);
    // An answer to a request sent before the pause in force began: its crowd's.
    bool OfThisPause(TTime now, TTime sentAt) const { return now < until_ && sentAt < began_; }
    // A request sent after the last pause ended.
    bool SentAfter(TTime sentAt) const { return sentAt >= until_; }
    // The first answer to a request sent after the last pause: true once a pause.
    bool CrowdGone(TTime sentAt) {
        if (!stale_ || !SentAfter(sentAt)) return false;
        stale_ = false;
        return true;
    }

private:
    TTime until_{}, began_{};
    bool stale_ = false, pausedOnce_ = false;
};

}  // namespace varnock
