#include "Pacer.h"

#include <algorithm>
#include <cmath>

#include "BulkRelate.h"
#include "Resend.h"

namespace varnock {

namespace {

// The served rate is measured over this much of the run's time, pauses left out: long enough
// that a limiter's burst does not pass for its rate.
constexpr auto kMeasured = std::chrono::seconds(2);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

TPacer::TPacer(TRunClock& clock, TLimits limits)
    : clock_(clock),
      limits_(limits),
      window_(std::clamp<std::size_t>(limits.firstWindow, 1,
                                      std::max<std::size_t>(1, limits.mostOutstanding))),
      growth_(limits.growth),
      started_(clock.Now()) {}

std::optional<double> TPacer::Rate() const {
    if (!capped_) return std::nullopt;
    return rate_;
}

// A tenth of a second's worth at once: batches stay whole, bursts stay small.
double TPacer::Bucket() const {
    return std::max(1.0, rate_ / 10);
}

void TPacer::Forget(TTime now) {
    while (!served_.empty() && now - served_.front() >= kMeasured) served_.pop_front();
    while (!pauses_.empty() && now - pauses_.front().second >= kMeasured) pauses_.pop_front();
}

double TPacer::ServedRate(TTime now) const {
    const TTime from = now - kMeasured;
    auto paused = TTime::duration{};
    for (const auto& [start, end] : pauses_) {
        const TTime a = std::max(start, from), b = std::min(end, now);
        if (b > a) paused += b - a;
    }
    // A young run has not had all that time: a second at least, as far as it had more.
    const auto had =
        std::clamp<TTime::duration>(now - started_, std::chrono::seconds(1), kMeasured);
    const double open = std::max(0.1, Seconds(had - paused));
    return double(served_.size()) / open;
}

void TPacer::Refill(TTime now) {
    const TTime from = std::max(refilled_, pausedUntil_);
    if (now > from) tokens_ = std::min(Bucket(), tokens_ + rate_ * Seconds(now - from));
    refilled_ = std::max(refilled_, now);
}

std::size_t TPacer::MayStart(std::size_t outstanding) {
    const TTime now = clock_.Now();
    if (now < pausedUntil_) return 0;
    if (probing_) return !probeOut_ && outstanding == 0 && now >= nextProbe_ ? 1 : 0;
    std::size_t room = window_ > outstanding ? window_ - outstanding : 0;
    if (capped_) {
        Refill(now);
        room = std::min(room, std::size_t(std::max(0.0, std::floor(tokens_))));
    }
    return room;
}

void TPacer::Started(std::size_t n) {
    if (n == 0) return;
    if (probing_) probeOut_ = true;
    if (capped_) tokens_ = std::max(0.0, tokens_ - double(n));
}

TPacer::TTime TPacer::NextStart(std::size_t outstanding) {
    const TTime now = clock_.Now();
    if (MayStart(outstanding) > 0) return now;
    if (probing_)
        return !probeOut_ && outstanding == 0 ? std::max(nextProbe_, pausedUntil_) : TTime::max();
    if (outstanding >= window_) return TTime::max();
    if (!capped_) return std::max(now, pausedUntil_);
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>((1.0 - tokens_) / rate_));
    return std::max(now, pausedUntil_) + wait;
}

void TPacer::Answered(TPace pace, TTime sentAt,
                      std::optional<std::chrono::milliseconds> retryAfter) {
    const TTime now = clock_.Now();
    Forget(now);
    if (pace == TPace::Unreached) {
        if (!probing_) {
            // Requests sent before the first network error fail on their own; only a probe
            // that fails makes the next wait longer.
            probing_ = true;
            probeOut_ = false;
            probes_ = 1;
            probingSince_ = now;
            nextProbe_ = now + BackoffOf(1, clock_.Random());
        } else if (sentAt >= probingSince_) {
            probeOut_ = false;
            ++probes_;
            nextProbe_ = now + std::min(BackoffOf(probes_, clock_.Random()),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            limits_.longestProbe * (1 + clock_.Random() / 4)));
        }
        return;
    }
    if (probing_) {
        // The server answers again: start anew from a small window, at the rate learnt.
        probing_ = false;
        probeOut_ = false;
        window_ = std::min(window_, limits_.firstWindow);
        if (capped_) {
            tokens_ = 0;
            refilled_ = now;
        }
    }
    const bool fresh = sentAt >= droppedAt_;  // sent since the last slow-down
    if (pace == TPace::Served) {
        served_.push_back(now);
        if (fresh) ++sinceDrop_.served;
        window_ = std::min(limits_.mostOutstanding, window_ + 1);
        if (capped_) {
            // A pause the server asked for is no time of growth.
            const double t =
                Seconds(now - std::max(droppedAt_, std::min(now, pausedUntil_))) / Seconds(growth_);
            const double k = std::cbrt(1.0 - limits_.backOff);
            const double target = wmax_ * (1.0 + std::pow(t - k, 3));
            // Never far beyond what the server serves: a rate that is not used is not known.
            const double ceiling = std::max(wmax_, 2.0 * ServedRate(now));
            rate_ = std::max(rate_, std::min(target, ceiling));
        }
        return;
    }
    // Throttled. One slow-down per crowd: answers to requests sent before the last one tell
    // nothing new.
    if (fresh) ++sinceDrop_.throttled;
    const double share = sinceDrop_.Share();
    const bool newCrowd = !capped_ || fresh;
    if (newCrowd && capped_ && !retryAfter && !limited_ && rate_ < wmax_ &&
        sinceDrop_.Answers() >= 10 && share >= 0.5 * shareAtDrop_) {
        // Turned away as often below the rate of the last slow-down as at it: the server
        // turns some away whatever the rate (a busy moment, not a limit), and a slower run
        // would not help. The rate doubles instead. A pause asked for is left out: its
        // limiter lets through a crowd after it, which looks the same.
        wmax_ *= 2;
        rate_ = wmax_;
        doubted_ = true;
    } else if (newCrowd) {
        // More turned away at a higher rate than the last time: a limit after all.
        limited_ = limited_ || (doubted_ && share > 1.5 * shareAtDrop_);
        shareAtDrop_ = share;
        sinceDrop_ = {};
        const double served = ServedRate(now);
        const double was = wmax_;
        wmax_ = std::max(limits_.slowest, capped_ ? std::min(rate_, served) : served);
        // A slow-down that costs a pause is worth more care after it.
        growth_ = capped_ && std::abs(wmax_ - was) <= 0.2 * was
                      ? std::min(growth_ * (retryAfter ? 4 : 2), limits_.slowestGrowth)
                      : limits_.growth;
        rate_ = std::max(limits_.slowest, limits_.backOff * wmax_);
        capped_ = true;
        droppedAt_ = now;
        tokens_ = 0;
        refilled_ = now;
        window_ = std::max<std::size_t>(1, window_ / 2);
    }
    if (retryAfter) {
        const TTime until = now + *retryAfter;
        if (until > pausedUntil_) {
            if (pauses_.empty() || now >= pausedUntil_)
                pauses_.emplace_back(now, until);
            else
                pauses_.back().second = until;
            pausedUntil_ = until;
            // The first request goes when the pause ends, the others at the rate after it.
            tokens_ = 1;
            refilled_ = now;
        }
    }
}

}  // namespace varnock
