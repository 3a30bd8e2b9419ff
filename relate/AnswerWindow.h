#pragma once

#include <cstddef>
#include <deque>

#include "Pace.h"

namespace varnock {

// Answers the server gave, the last `most` of them (every one since it was cleared when `most`
// is 0), and how many of them it turned away and how many of those said "too fast".
class TAnswerWindow {
public:
    explicit TAnswerWindow(std::size_t most = 0) : most_(most) {}

    // An answer the server gave: served, throttled or too fast.
    void Add(TPace pace);
    void Clear();

    std::size_t Answers() const { return answers_; }
    // Throttled or too fast.
    std::size_t TurnedAway() const { return turnedAway_; }
    std::size_t TooFast() const { return tooFast_; }
    // The share turned away; none of no answers.
    double Share() const { return answers_ ? double(turnedAway_) / double(answers_) : 0.0; }

private:
    std::size_t most_;
    std::deque<TPace> paces_;
    std::size_t answers_ = 0, turnedAway_ = 0, tooFast_ = 0;
};

// The answers that tell whether the server throttles as a whole, and the fewest that can.
// A busy answer now and then (one in 25 or 50) stays below one in ten of them; a limiter the
// run outgrows turns away more.
inline constexpr std::size_t kRecent = 20;
// A throttled answer that names its wait is a busy moment of the server's: it slows the run
// down only when this many of the last answers hold a real share of throttled ones too. At
// random, one busy answer in 25 puts two in 20 answers about one time in five.
inline constexpr std::size_t kBusyAnswers = 100;

// The windows the pacer judges an answer by, and the moments each starts anew.
struct TAnswersSeen {
    // The last answers: whether the server throttles as a whole, or wants a pause.
    TAnswerWindow recent{kRecent};
    // More of them: whether busy answers that name their wait are more than a busy moment.
    TAnswerWindow lastHundred{kBusyAnswers};
    // The last answers to requests sent since the last slow-down: those that caused it are not
    // judged again.
    TAnswerWindow sinceSlowDown{kRecent};
    // Every answer to a request sent after the last pause: whether the server still wants it.
    TAnswerWindow sincePause;

    void Add(TPace pace, bool sentSinceSlowDown, bool sentAfterPause) {
        recent.Add(pace);
        lastHundred.Add(pace);
        if (sentSinceSlowDown) sinceSlowDown.Add(pace);
        if (sentAfterPause) sincePause.Add(pace);
    }
    // A slow-down: what comes next is judged by the answers to the slower requests.
    void SlowedDown() { sinceSlowDown.Clear(); }
    // A pause began: the answers after it are counted from none.
    void Paused() { sincePause.Clear(); }
    // The first answer to a request sent after a pause: the crowd that caused it, and the
    // answers of before, are not judged again.
    void CrowdGone() {
        recent.Clear();
        lastHundred.Clear();
        sinceSlowDown.Clear();
    }
};

}  // namespace varnock
