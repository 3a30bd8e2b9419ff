#include "RateFinder.h"

#include <algorithm>
#include <cmath>

namespace varnock {

namespace {

// What a rate served lately: the rate a slow-down falls back from. A longer time would
// count the climb to it.
constexpr auto kLately = std::chrono::seconds(1);

// Served fewer answers than this at the first slow-down, the run does not know the server's
// rate yet: a limiter without a burst serves one or two of the first window and turns away the
// rest, whatever its rate. It measures the rate it doubles over this much of its time.
constexpr std::size_t kKnownAnswers = 10;
constexpr auto kUnknownMeasured = std::chrono::milliseconds(150);
// Not known, the rate grows to this many times what it served: what a rate that is not
// known can take is found only by sending more.
constexpr double kUnknownGrowth = 2.0;

// Never this many times beyond what the server served lately: a rate that is not used is not
// known.
constexpr double kCeiling = 2.0;

// At a rate, a slow-down falls back from the rate set less the share turned away since the
// last one: what was served over the last second counts the climb to it, and the answers
// turned away on the way. The rate set counts only as far as this many times what was
// served: each request waits for its turn behind the page's polls and evaluations, and the
// run sends a tenth or so below the rate set; further below it, the rate was never sent.
constexpr double kTrusted = 1.25;

// Slow-downs this close together are one: a limiter that counts whole seconds turns away
// everything to the end of its second, whatever the rate.
constexpr auto kCrowd = std::chrono::milliseconds(250);

// The rate sent since the last slow-down is measured over this much at least: a slow-down
// right after the last says nothing of the rate sent.
constexpr double kShortestSending = 0.1;

// The doubt: this many answers since the last slow-down, turned away at least this share of
// the share before it, and the server does not limit the rate. More than this many times the
// share after a doubt: it does, after all. Doubted, the rate is this many times higher.
constexpr std::size_t kDoubtAfter = 10;
constexpr double kDoubtingShare = 0.5;
constexpr double kLimitAfterAllShare = 1.5;
constexpr double kDoubted = 2.0;
// The doubt asks that the run sent at most this share of the rate before the last slow-down:
// a rate set lower that the page did not send below tells nothing of the server.
constexpr double kSentSlower = 0.9;
// Slow-downs within this share of each other are at the same rate; the growth after them
// takes this many times longer each time, and after a pause so many more.
constexpr double kSameRate = 0.2;
constexpr int kGrowthStep = 2;
constexpr int kPausedGrowthStep = 4;
// A slow-down at the rate the last one found falls back only this far: evenly spaced just
// below it, a limiter without a burst takes them all.
constexpr double kFoundBackOff = 0.97;

// The rate set this long before a refusal went without one: the longest window of the
// limiters a run meets, a counter a second, has counted all it sent at that rate. A climb more
// than kTrusted past the last limit that meets a refusal goes back to it, or to what the last
// second served if more: a wiki's counter at 40 a second let the run climb to 57 before it
// turned the end of a second away, and 0.8 of that, 46 a second, was still more than it takes
// (the simulated counter turned away 56 of 500 requests, 41 now). What a burst let through
// for a while is served, and counts.
constexpr auto kProven = std::chrono::seconds(1);

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

void TRateFinder::Climb(TTime now, TTime heldUntil, const TServedRate& served) {
    if (!HasRate()) return;
    // A pause the server asked for is no time of growth.
    const double t =
        Seconds(now - std::max(slowedAt_, std::min(now, heldUntil))) / Seconds(growth_);
    const double k = std::cbrt(1.0 - limits_.backOff);
    const double target = limit_ * (1.0 + std::pow(t - k, 3));
    const double ceiling = std::max(limit_, kCeiling * served.Over(now, kLately));
    double rate = std::max(rate_, std::min(target, ceiling));
    if (unknown_) rate = std::max(rate, kUnknownGrowth * served.Over(now, kUnknownMeasured));
    Set(now, rate);
}

void TRateFinder::Set(TTime now, double rate) {
    if (rate == rate_ && !rates_.empty()) return;
    rate_ = rate;
    rates_.emplace_back(now, rate);
    // Of the rates older than kProven only the last is still of use.
    while (rates_.size() > 1 && now - rates_[1].first >= kProven) rates_.pop_front();
}

double TRateFinder::RateAt(TTime at) const {
    double rate = 0.0;
    for (const auto& [from, r] : rates_) {
        if (from > at) break;
        rate = r;
    }
    return rate;
}

// Turned away as often below the rate of the last slow-down as at it: the server turns some
// away whatever the rate (a busy moment, not a limit). Only below that rate, between a
// slow-down and the climb back past it: above it, refusals are what a limit gives. A
// Retry-After is left out: its limiter lets through a crowd after it, which looks the same.
bool TRateFinder::TurnsAwayWhateverTheRate(double share, double sent, bool namesItsWait) const {
    return HasRate() && !namesItsWait && !limitShowed_ && rate_ < limit_ &&
           sent <= kSentSlower * sentAtSlowDown_ && sinceSlowDown_.Answers() >= kDoubtAfter &&
           share >= kDoubtingShare * shareAtSlowDown_;
}

TRateFinder::TChange TRateFinder::SlowDown(TTime now, bool fresh, bool namesItsWait, bool paused,
                                           const TServedRate& served) {
    // One slow-down per crowd: answers to requests sent before the last one tell nothing new.
    const double share = sinceSlowDown_.Share();
    const bool newCrowd = !HasRate() || (fresh && now - slowedAt_ >= kCrowd);
    if (!newCrowd) return TChange::None;
    const double sent = double(sent_) / std::max(kShortestSending,
                                                 Seconds(now - (HasRate() ? slowedAt_ : started_)));
    if (TurnsAwayWhateverTheRate(share, sent, namesItsWait)) {
        // A slower run would not help: the rate doubles instead.
        limit_ *= kDoubted;
        Set(now, limit_);
        doubted_ = true;
        return TChange::Doubled;
    }
    // More turned away at a higher rate than the last time: a limit after all.
    limitShowed_ = limitShowed_ || (doubted_ && share > kLimitAfterAllShare * shareAtSlowDown_);
    shareAtSlowDown_ = share;
    sinceSlowDown_.Clear();
    sent_ = 0;
    sentAtSlowDown_ = sent;
    // At a rate, what it served lately; the first time, over long enough that a burst the
    // limiter let through does not pass for its rate.
    const double lately =
        served.Over(now, unknown_    ? TServedRate::TDuration(kUnknownMeasured)
                         : HasRate() ? TServedRate::TDuration(kLately)
                                     : TServedRate::TDuration(TServedRate::kMeasured));
    const double was = limit_;
    // At a rate: the rate set, less the share turned away since the last slow-down, as far as
    // it was sent. Doubling from a rate not known: the rate it doubled from was served.
    const double found = unknown_
                             ? std::max(lately, rate_ / kUnknownGrowth)
                             : std::max(lately, std::min(rate_ * (1.0 - share), kTrusted * lately));
    const bool known = HasRate() && !unknown_;
    unknown_ = !HasRate() && served.Count() < kKnownAnswers;
    limit_ = std::max(limits_.slowest, HasRate() ? std::min(rate_, found) : lately);
    // A climb well past the last limit: back to the rate the server took a second ago, when
    // that was past the last limit too (below it, the last slow-down went too deep, and that
    // rate tells nothing of the server's).
    const double accepted = known && now - slowedAt_ >= kProven ? RateAt(now - kProven) : 0.0;
    if (accepted > 0.0 && accepted >= was && rate_ > kTrusted * was)
        limit_ = std::max(limits_.slowest, std::min(limit_, std::max(accepted, lately)));
    // Slow-downs at about the same rate: the run has found the server's rate, and stays near
    // it longer; one that costs a pause, longer still.
    const auto near = [&](double w) { return std::abs(limit_ - w) <= kSameRate * w; };
    const bool sameRate = HasRate() && (near(was) || near(limitBefore_));
    limitBefore_ = was;
    growth_ = sameRate ? std::min(growth_ * (paused ? kPausedGrowthStep : kGrowthStep),
                                  limits_.slowestGrowth)
                       : limits_.growth;
    rates_.clear();
    Set(now, std::max(limits_.slowest, (sameRate ? kFoundBackOff : limits_.backOff) * limit_));
    slowedAt_ = now;
    return TChange::SlowedDown;
}

}  // namespace varnock
