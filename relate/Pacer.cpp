#include "Pacer.h"

#include <algorithm>

#include "RunClock.h"

namespace varnock {

namespace {

// A tenth of the recent answers turned away slows the run down: the server limits the rate.
constexpr double kLimitingShare = 0.1;
// The fewest recent answers that tell whether the server throttles as a whole.
constexpr std::size_t kLeastRecent = 10;
// Three in four of them turned away with a Retry-After pause the run: the server is in
// maintenance, or the run far too fast for it. Half was too little: a limiter that counts
// whole seconds turns away the end of each in a row, and a run a little too fast for it
// paused for a second each time.
constexpr double kPausingShare = 0.75;
// Right after a pause, this many throttled answers and none served: the server still wants
// the wait. One is a busy answer's bad luck.
constexpr std::size_t kStillPaused = 2;
// Of the recent refusals, 429s fewer than this share: busy answers, a server at work on
// itself rather than one that counts this client's requests.
constexpr double kMostlyBusy = 0.5;

}  // namespace

TPacer::TPacer(TRunClock& clock, TLimits limits)
    : clock_(clock),
      window_(limits.firstWindow, limits.mostOutstanding, clock.Now()),
      finder_(limits.rate, clock.Now()),
      served_(clock.Now()),
      probe_(limits.longestProbe) {}

TPacerState TPacer::State() const {
    if (probe_.Probing()) return TPacerState::Probing;
    if (pause_.Holds(clock_.Now())) return TPacerState::Paused;
    return finder_.HasRate() ? TPacerState::AtRate : TPacerState::NoRate;
}

std::optional<double> TPacer::Rate() const {
    if (!finder_.HasRate()) return std::nullopt;
    return finder_.Rate();
}

std::size_t TPacer::MayStart(std::size_t outstanding) {
    const TTime now = clock_.Now();
    if (pause_.Holds(now)) return 0;
    if (probe_.Probing()) return probe_.MayStart(now, outstanding);
    std::size_t room = window_.Size() > outstanding ? window_.Size() - outstanding : 0;
    if (finder_.HasRate()) {
        bucket_.Fill(now, finder_.Rate(), pause_.Until());
        room = std::min(room, bucket_.Whole());
    }
    return room;
}

std::size_t TPacer::Worth(std::size_t batch) const {
    if (finder_.HasRate() || probe_.Probing()) return 1;
    return window_.Worth(batch);
}

void TPacer::Started(std::size_t n) {
    if (n == 0) return;
    if (probe_.Probing()) probe_.Started();
    finder_.Started(n);
    if (finder_.HasRate()) bucket_.Spend(n);
}

TPacer::TTime TPacer::NextStart(std::size_t outstanding) {
    const TTime now = clock_.Now();
    if (MayStart(outstanding) > 0) return now;
    if (probe_.Probing()) return probe_.NextStart(outstanding, pause_.Until());
    if (outstanding >= window_.Size()) return TTime::max();
    const TTime from = std::max(now, pause_.Until());
    if (!finder_.HasRate()) return from;
    return from + bucket_.UntilOne(finder_.Rate());
}

TAnswerFacts TPacer::FactsOf(TPace pace, TTime now, TTime sentAt, bool namesItsWait) const {
    const TAnswerWindow& recent = seen_.recent;
    const TAnswerWindow& judged = seen_.sinceSlowDown;
    const TAnswerWindow& hundred = seen_.lastHundred;
    const TAnswerWindow& sincePause = seen_.sincePause;
    return {
        .pace = pace,
        .namesItsWait = namesItsWait,
        .aShareTurnedAway = judged.Answers() >= kLeastRecent &&
                            double(judged.TurnedAway()) >= kLimitingShare * double(kRecent),
        .fewOfAHundred = double(hundred.TurnedAway()) < kLimitingShare * double(hundred.Answers()),
        .mostTurnedAway = recent.Answers() >= kLeastRecent && recent.Share() >= kPausingShare,
        .stillPaused = pause_.PausedOnce() && pause_.SentAfter(sentAt) &&
                       sincePause.Answers() == sincePause.TurnedAway() &&
                       sincePause.TurnedAway() >= kStillPaused,
        .ofThisPause = pause_.OfThisPause(now, sentAt),
        .atRate = finder_.HasRate(),
        .mostlyBusy = double(recent.TooFast()) < kMostlyBusy * double(recent.TurnedAway()),
    };
}

void TPacer::Answered(TPace pace, TTime sentAt,
                      std::optional<std::chrono::milliseconds> retryAfter) {
    const TTime now = clock_.Now();
    served_.Forget(now);
    if (pace == TPace::Unreached) {
        probe_.Failed(now, sentAt, clock_);
        return;
    }
    if (probe_.Answered()) {
        // The server answers again: start anew from a small window, at the rate learnt.
        window_.Restart();
        if (finder_.HasRate()) bucket_.Empty(now);
    }
    const bool fresh = finder_.Fresh(sentAt);
    if (fresh) finder_.Answer(pace);
    if (pause_.CrowdGone(sentAt)) seen_.CrowdGone();
    seen_.Add(pace, fresh, pause_.SentAfter(sentAt));
    const TMove move = MoveOf(FactsOf(pace, now, sentAt, retryAfter.has_value()));
    switch (move) {
        case TMove::Probe:
        case TMove::Keep:
            return;
        case TMove::Climb:
            served_.Served(now);
            window_.Served(now);
            finder_.Climb(now, pause_.Until(), served_);
            return;
        case TMove::SlowDown:
        case TMove::SlowDownAndPause: {
            const auto change = finder_.SlowDown(now, fresh, retryAfter.has_value(),
                                                 move == TMove::SlowDownAndPause, served_);
            if (change == TRateFinder::TChange::SlowedDown) {
                seen_.SlowedDown();
                bucket_.Empty(now);
                window_.Halve();
            }
            if (move == TMove::SlowDownAndPause) Pause(now, *retryAfter);
            return;
        }
        case TMove::Pause:
            Pause(now, *retryAfter);
            return;
    }
}

void TPacer::Pause(TTime now, std::chrono::milliseconds length) {
    const bool longer = pause_.Holds(now);
    if (!pause_.Pause(now, length)) return;
    served_.Paused(now, pause_.Until(), longer);
    seen_.Paused();
    // The first request goes when the pause ends, the others at the rate after it.
    bucket_.One(now);
}

}  // namespace varnock
