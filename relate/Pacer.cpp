#include "Pacer.h"

#include <algorithm>
#include <cmath>

#include "Resend.h"
#include "RunClock.h"

namespace varnock {

namespace {

// The served rate is measured over this much of the run's time, pauses left out: long enough
// that a limiter's burst does not pass for its rate.
constexpr auto kMeasured = std::chrono::seconds(2);
// A young run's rate is measured over this much at least: its first answers come in less.
constexpr auto kYoungest = std::chrono::seconds(1);
// What a rate served lately: the rate a slow-down falls back from. A longer time would
// count the climb to it.
constexpr auto kLately = std::chrono::seconds(1);

// Served fewer answers than this at the first slow-down, the run does not know the server's
// rate yet: a limiter without a burst serves one or two of the first window and turns away the
// rest, whatever its rate. It measures the rate it doubles over this much of its time.
constexpr std::size_t kKnownAnswers = 10;
constexpr auto kBlindMeasured = std::chrono::milliseconds(150);

// At a rate, a slow-down falls back from the rate set less the share turned away since the
// last one: what was served over the last second counts the climb to it, and the answers
// turned away on the way. The rate set counts only as far as this many times what was
// served: each request waits for its turn behind the page's polls and evaluations, and the
// run sends a tenth or so below the rate set; further below it, the rate was never sent.
constexpr double kTrusted = 1.25;

// The requests a rate lets go at once, when at least two: those of one poll for answers.
constexpr auto kBurst = std::chrono::milliseconds(15);

// Slow-downs this close together are one: a limiter that counts whole seconds turns away
// everything to the end of its second, whatever the rate.
constexpr auto kCrowd = std::chrono::milliseconds(250);

// Without a rate, a batch is worth an evaluation from this share of the window on: big
// enough that evaluations do not cost more than the requests, small enough to keep it full.
constexpr std::size_t kWorthABatch = 8;

// The answers that tell whether the server throttles as a whole, and the fewest that can.
// A busy answer now and then (one in 25 or 50) stays below one in ten of them; a limiter the
// run outgrows turns away more.
constexpr std::size_t kRecent = 20;
constexpr std::size_t kLeastRecent = 10;
// A throttled answer that names its wait is a busy moment of the server's: it slows the run
// down only when this many of the last answers hold a real share of throttled ones too. At
// random, one busy answer in 25 puts two in 20 answers about one time in five.
constexpr std::size_t kBusyAnswers = 100;
// Throttled, this share of them slows the run down: the server limits the rate.
constexpr double kLimitingShare = 0.1;
// Throttled with a Retry-After, this share pauses the run: the server is in maintenance, or
// the run far too fast for it. Half was too little: a limiter that counts whole seconds turns
// away the end of each in a row, and a run a little too fast for it paused for a second each
// time.
constexpr double kPausingShare = 0.75;
// Right after a pause, this many throttled answers and none served: the server still wants
// the wait. One is a busy answer's bad luck.
constexpr std::size_t kStillPaused = 2;
// The doubt: this many answers since the last slow-down, turned away at least this share of
// the share before it, and the server does not limit the rate. More than this many times the
// share after a doubt: it does, after all.
constexpr std::size_t kDoubtAfter = 10;
constexpr double kDoubtingShare = 0.5;
constexpr double kLimitAfterAllShare = 1.5;
// The doubt asks that the run sent at most this share of the rate before the last slow-down:
// a rate set lower that the page did not send below tells nothing of the server.
constexpr double kSentSlower = 0.9;
// Slow-downs within this share of each other are at the same rate; the growth after them
// takes this many times longer each time, and after a pause so many more.
constexpr double kSameRate = 0.2;
constexpr int kGrowthStep = 2;
constexpr int kPausedGrowthStep = 4;
// A slow-down at the rate the last one found falls back only this far.
constexpr double kFoundBackOff = 0.97;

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

// One request at a time while a poll's time holds fewer than two at the rate: one that went
// late is not made up for by the next going sooner, as a limiter without a burst turns away
// the one that comes too soon after the last. Faster, those of a poll go together: a wait and
// an evaluation for each would not send them.
double TPacer::Bucket() const {
    const double poll = rate_ * Seconds(kBurst);
    return poll < 2.0 ? 1.0 : poll;
}

void TPacer::Forget(TTime now) {
    while (!served_.empty() && now - served_.front() >= kMeasured) served_.pop_front();
    while (!pauses_.empty() && now - pauses_.front().second >= kMeasured) pauses_.pop_front();
}

double TPacer::ServedRate(TTime now, std::chrono::steady_clock::duration over) const {
    const TTime from = now - over;
    auto paused = TTime::duration{};
    for (const auto& [start, end] : pauses_) {
        const TTime a = std::max(start, from), b = std::min(end, now);
        if (b > a) paused += b - a;
    }
    // A young run has not had all that time: a second at least, as far as it had more.
    const auto had = std::clamp<TTime::duration>(now - started_, kYoungest, kMeasured);
    const double open = std::max(0.1, Seconds(std::min(had, over) - paused));
    return double(std::count_if(served_.begin(), served_.end(),
                                [&](TTime at) { return at >= from; })) /
           open;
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

std::size_t TPacer::Worth(std::size_t batch) const {
    if (capped_ || probing_) return 1;
    return std::max<std::size_t>(1, std::min(batch, window_ / kWorthABatch));
}

void TPacer::Started(std::size_t n) {
    if (n == 0) return;
    if (probing_) probeOut_ = true;
    sinceDrop_.sent += n;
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
        Recent(pace, sentAt);
        if (sentAt >= judgedFrom_) ++servedSincePause_;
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
            const double ceiling = std::max(wmax_, 2.0 * ServedRate(now, kLately));
            rate_ = std::max(rate_, std::min(target, ceiling));
            // Slowed down before anything was served: the rate is not known, and it doubles
            // with what is served until the server turns requests away again.
            if (blind_) rate_ = std::max(rate_, 2.0 * ServedRate(now, kBlindMeasured));
        }
        return;
    }
    if (fresh) ++sinceDrop_.throttled;
    const double share = Recent(pace, sentAt);
    // One throttled answer among many is that request's bad luck: its line waits, the run
    // goes on. A 429 says this client sends too fast; a real share turned away, that the
    // server limits the rate. The answers that caused a slow-down are not judged again: the
    // share counts the last answers to requests sent since, a tenth of as many as are kept;
    // for an answer that names its wait, of the last hundred too (kBusyAnswers).
    const bool limits = pace == TPace::TooFast ||
                        (judged_.paces.size() >= kLeastRecent &&
                         double(judged_.throttled) >= kLimitingShare * double(kRecent) &&
                         (!retryAfter || double(lastHundred_.throttled) >=
                                             kLimitingShare * double(lastHundred_.paces.size())));
    // Right after a pause, throttled again and nothing served: the server still wants the wait.
    const bool afterPause = pausedOnce_ && sentAt >= judgedFrom_;
    if (afterPause) ++throttledSincePause_;
    const bool stillPaused =
        afterPause && servedSincePause_ == 0 && throttledSincePause_ >= kStillPaused;
    const bool pauses =
        retryAfter &&
        ((recent_.paces.size() >= kLeastRecent && share >= kPausingShare) || stillPaused);
    // A pause in force is the crowd's: an answer to a request sent before it began, asking for
    // longer, delays its own line, not the run.
    const bool ofThisPause = now < pausedUntil_ && sentAt < pauseBegan_;
    // A server that pauses a run at a rate with busy answers is in maintenance, not limiting
    // the rate: the rate it served before stands for after the pause. A 429 still says the
    // run is too fast.
    const bool maintenance = pauses && capped_ && 2 * recent_.tooFast < recent_.throttled;
    if (limits && !maintenance) SlowDown(now, fresh, retryAfter.has_value(), pauses);
    if (pauses && !ofThisPause) Pause(now, *retryAfter);
}

double TPacer::Recent(TPace pace, TTime sentAt) {
    // The crowd that caused a pause is not judged again after it: the first answer to a
    // request sent after it starts the recent answers anew.
    if (sentAt >= judgedFrom_ && stale_) {
        recent_.Clear();
        lastHundred_.Clear();
        judged_.Clear();
        stale_ = false;
    }
    recent_.Add(pace, kRecent);
    lastHundred_.Add(pace, kBusyAnswers);
    if (sentAt >= droppedAt_) judged_.Add(pace, kRecent);
    return double(recent_.throttled) / double(recent_.paces.size());
}

void TPacer::TLastAnswers::Add(TPace pace, std::size_t most) {
    const auto count = [&](TPace p, int by) {
        if (p != TPace::Served) throttled += by;
        if (p == TPace::TooFast) tooFast += by;
    };
    paces.push_back(pace);
    count(pace, 1);
    if (paces.size() > most) {
        count(paces.front(), -1);
        paces.pop_front();
    }
}

void TPacer::SlowDown(TTime now, bool fresh, bool askedToWait, bool paused) {
    // One slow-down per crowd: answers to requests sent before the last one tell nothing new.
    const double share = sinceDrop_.Share();
    const bool newCrowd = !capped_ || (fresh && now - droppedAt_ >= kCrowd);
    if (!newCrowd) return;
    const double sent =
        double(sinceDrop_.sent) / std::max(0.1, Seconds(now - (capped_ ? droppedAt_ : started_)));
    if (capped_ && !askedToWait && !limited_ && rate_ < wmax_ &&
        sent <= kSentSlower * sentAtDrop_ && sinceDrop_.Answers() >= kDoubtAfter &&
        share >= kDoubtingShare * shareAtDrop_) {
        // Turned away as often below the rate of the last slow-down as at it: the server
        // turns some away whatever the rate (a busy moment, not a limit), and a slower run
        // would not help. The rate doubles instead. A Retry-After is left out: its limiter lets
        // through a crowd after it, which looks the same.
        wmax_ *= 2;
        rate_ = wmax_;
        doubted_ = true;
        return;
    }
    // More turned away at a higher rate than the last time: a limit after all.
    limited_ = limited_ || (doubted_ && share > kLimitAfterAllShare * shareAtDrop_);
    shareAtDrop_ = share;
    sinceDrop_ = {};
    sentAtDrop_ = sent;
    // At a rate, what it served lately; the first time, over long enough that a burst the
    // limiter let through does not pass for its rate.
    const double served = ServedRate(now, blind_ ? kBlindMeasured : capped_ ? kLately : kMeasured);
    const double was = wmax_;
    // At a rate: the rate set, less the share turned away since the last slow-down, as far as
    // it was sent. Doubling from a rate not known: the rate it doubled from was served.
    const double found = blind_
                             ? std::max(served, rate_ / 2)
                             : std::max(served, std::min(rate_ * (1.0 - share), kTrusted * served));
    blind_ = !capped_ && served_.size() < kKnownAnswers;
    wmax_ = std::max(limits_.slowest, capped_ ? std::min(rate_, found) : served);
    // Slow-downs at about the same rate: the run has found the server's rate, and stays near
    // it longer; one that costs a pause, longer still.
    const auto near = [&](double w) { return std::abs(wmax_ - w) <= kSameRate * w; };
    const bool sameRate = capped_ && (near(was) || near(wmaxBefore_));
    wmaxBefore_ = was;
    growth_ = sameRate ? std::min(growth_ * (paused ? kPausedGrowthStep : kGrowthStep),
                                  limits_.slowestGrowth)
                       : limits_.growth;
    // Found, the rate stays just below it: evenly spaced, a limiter without a burst takes
    // them all.
    rate_ = std::max(limits_.slowest, (sameRate ? kFoundBackOff : limits_.backOff) * wmax_);
    capped_ = true;
    droppedAt_ = now;
    judged_.Clear();
    tokens_ = 0;
    refilled_ = now;
    window_ = std::max<std::size_t>(1, window_ / 2);
}

void TPacer::Pause(TTime now, std::chrono::milliseconds length) {
    const TTime until = now + length;
    if (until <= pausedUntil_) return;
    if (pauses_.empty() || now >= pausedUntil_)
        pauses_.emplace_back(now, until);
    else
        pauses_.back().second = until;
    if (now >= pausedUntil_) pauseBegan_ = now;
    pausedUntil_ = until;
    judgedFrom_ = until;
    stale_ = pausedOnce_ = true;
    servedSincePause_ = throttledSincePause_ = 0;
    // The first request goes when the pause ends, the others at the rate after it.
    tokens_ = 1;
    refilled_ = now;
}

}  // namespace varnock
