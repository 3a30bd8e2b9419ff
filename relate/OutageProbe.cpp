/*
 * Spaces out probes after network errors: Failed sets the earliest next start, each failed probe
 * doubling the wait up to a cap, and Answered ends the probing.
 */
#include "OutageProbe.h"

#include <algorithm>

#include "Resend.h"
#include "RunClock.h"

namespace varnock {

namespace {

// Up to this share more on the longest wait, as on every back-off.
constexpr double kJitter = 0.25;

}  // namespace

void TOutageProbe::Failed(TTime now, TTime sentAt, TRunClock& clock) {
    if (!probing_) {
        probing_ = true;
        out_ = false;
        probes_ = 1;
        since_ = now;
        next_ = now + BackoffOf(1, clock.Random());
    } else if (sentAt >= since_) {
        // Only a request sent since probing began gets here, so a crowd failing together counts as
        // one failure.
        out_ = false;
        ++probes_;
        const auto backoff = BackoffOf(probes_, clock.Random());
        // The jitter widens the cap: with 8000 ms and a Random() of 0.5 it is 9000 ms.
        const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(
            longest_ * (1 + clock.Random() * kJitter));
        next_ = now + std::min(backoff, longest);
    }
}

bool TOutageProbe::Answered() {
    if (!probing_) return false;
    probing_ = out_ = false;
    return true;
}

TOutageProbe::TTime TOutageProbe::NextStart(std::size_t outstanding, TTime heldUntil) const {
    return !out_ && outstanding == 0 ? std::max(next_, heldUntil) : TTime::max();
}

}  // namespace varnock
