#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "AnswerWindow.h"
#include "MaintenancePause.h"
#include "OutageProbe.h"
#include "Pace.h"
#include "PacerMove.h"
#include "PageLimits.h"
#include "RateBucket.h"
#include "RateFinder.h"
#include "ServedRate.h"
#include "Window.h"

namespace varnock {

class TRunClock;

// Where the pace of a run stands.
enum class TPacerState : std::uint8_t {
    NoRate,   // the server has asked for nothing: a window of outstanding requests alone
    AtRate,   // it asked to slow down: requests go at a rate, within the window
    Paused,   // it asked for a wait: nothing goes until it ends
    Probing,  // it cannot be reached: one probe at a time
};

// The pace of a run as a whole: how many requests may start now, and when the next may. It
// composes its parts, each of one idea: the window (Window.h), the rate finder
// (RateFinder.h) and the bucket that spends its rate (RateBucket.h), the pause a server in
// maintenance asks for (MaintenancePause.h) and the probe of one that cannot be reached
// (OutageProbe.h). What an answer does to them is MoveOf (PacerMove.h), of the answers seen
// (AnswerWindow.h) and this one.
class TPacer {
public:
    using TTime = std::chrono::steady_clock::time_point;

    struct TLimits {
        // Outstanding at most, ever, and before the first answer: the browser fails requests
        // beyond what the page holds, and a first window this size fills the 6 connections
        // many times over without a crowd a limiter would turn away at once.
        std::size_t mostOutstanding = kMostOutstanding;
        std::size_t firstWindow = 32;
        TRateFinder::TLimits rate{};
        // The longest wait between two probes, before jitter.
        std::chrono::milliseconds longestProbe{8000};
    };

    explicit TPacer(TRunClock& clock) : TPacer(clock, TLimits{}) {}
    TPacer(TRunClock& clock, TLimits limits);

    TPacerState State() const;

    // How many requests may start now, `outstanding` being those sent and not answered yet.
    std::size_t MayStart(std::size_t outstanding);
    // `n` requests started now.
    void Started(std::size_t n);
    // How many requests make a batch worth an evaluation, of at most `batch`: a share of the
    // window while there is no rate; one at a rate or while probing, as the rate allows.
    std::size_t Worth(std::size_t batch) const;
    // When the next request may start; TTime::max() when only an answer can let one start.
    TTime NextStart(std::size_t outstanding);

    // An answer to a request that started at `sentAt`; retryAfter is the wait it asked for,
    // when it is to be waited for.
    void Answered(TPace pace, TTime sentAt,
                  std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

    // Requests a second while the server has asked to slow down; nothing before.
    std::optional<double> Rate() const;
    bool Probing() const { return probe_.Probing(); }
    // Outstanding at most now.
    std::size_t Window() const { return window_.Size(); }
    TTime PausedUntil() const { return pause_.Until(); }

private:
    TAnswerFacts FactsOf(TPace pace, TTime now, TTime sentAt, bool namesItsWait) const;
    void Pause(TTime now, std::chrono::milliseconds length);

    TRunClock& clock_;
    TWindow window_;
    TRateFinder finder_;
    TRateBucket bucket_;
    TServedRate served_;
    TAnswersSeen seen_;
    TMaintenancePause pause_;
    TOutageProbe probe_;
};

}  // namespace varnock
