#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RelateRequest.h"
#include "RunOutcome.h"
#include "TimeLeft.h"

namespace varnock {

class TRunClock;

// The progress bar as the run drives it.
class TProgress {
public:
    virtual ~TProgress() = default;
    virtual void SetMax(TLineCount max) = 0;
    virtual TLineCount Value() const = 0;
    virtual void SetValue(TLineCount value) = 0;
    // How many answers are still to come; 0 gives the bar its normal text back.
    virtual void SetWaiting(TLineCount answers) = 0;
    // How many lines wait to be sent again, the first of them in about `in`; 0 lines gives
    // the bar its other text back. Shown before the waiting answers.
    virtual void SetResending(TLineCount lines, std::chrono::seconds in) = 0;
    // The clock of the run that drives the bar, from its start; nullptr once it is over.
    virtual void SetClock(TRunClock* clock) { (void)clock; }
    // The rate the server lets the run send at, a second; 0 while it sets none. Shown after
    // the lines to be sent again, before the waiting answers.
    virtual void SetPace(TLineCount requestsPerSecond) = 0;
    // The server cannot be reached: the next try in about `in`; nothing once it answers
    // again. Shown before every other text.
    virtual void SetUnreachable(std::optional<std::chrono::seconds> in) { (void)in; }
};

// A bar's counts: Value stays within [Min, Max], and a Max below Value brings Value down.
// The filled fraction keeps its last size while Max is not above Min.
class TProgressCounts : public TProgress {
public:
    void SetMax(TLineCount max) override;
    TLineCount Value() const override { return value_; }
    void SetValue(TLineCount value) override;
    void SetWaiting(TLineCount answers) override { waiting_ = answers; }
    void SetResending(TLineCount lines, std::chrono::seconds in) override {
        resending_ = lines;
        resendIn_ = in;
        UpdateHold();
    }
    void SetClock(TRunClock* clock) override;
    void SetPace(TLineCount requestsPerSecond) override { pace_ = requestsPerSecond; }
    void SetUnreachable(std::optional<std::chrono::seconds> in) override {
        unreachable_ = in;
        UpdateHold();
    }

    TLineCount Min() const { return min_; }
    TLineCount Max() const { return max_; }
    double Fill() const { return fill_; }
    TLineCount Waiting() const { return waiting_; }
    TLineCount Resending() const { return resending_; }
    std::chrono::seconds ResendIn() const { return resendIn_; }
    TLineCount Pace() const { return pace_; }
    std::optional<std::chrono::seconds> Unreachable() const { return unreachable_; }
    // The text the bar shows instead of its percentage; empty for none. Lines to send again
    // come first, then the pace, then the answers still to come, then the time left.
    std::u16string Text() const;

private:
    void UpdateFill();
    // While lines only wait to be sent again, or the server cannot be reached, the time left
    // stands still.
    void UpdateHold();

    TLineCount min_ = 0;
    TLineCount max_ = 100;
    TLineCount value_ = 0;
    TLineCount waiting_ = 0;
    TLineCount resending_ = 0;
    std::chrono::seconds resendIn_{0};
    TLineCount pace_ = 0;
    std::optional<std::chrono::seconds> unreachable_;
    double fill_ = 0.0;
    TRunClock* clock_ = nullptr;
    TTimeLeft timeLeft_;
};

using TBaseSource = std::function<std::u16string()>;
using TModeSource = std::function<TRelateMode()>;

// One pair line's request statement, and which try of it this is, from 1.
struct TStatement {
    TLineCount line = 0;
    std::u16string script;
    unsigned attempt = 1;
};

// The page as the run drives it: runs statements, reports what became of their requests.
class TPageRunner {
public:
    virtual ~TPageRunner() = default;

    struct TBatch {
        // Statements that ran without throwing, from the first.
        std::size_t ran = 0;
        // Why statement `ran` did not run to its end; nothing when all ran.
        std::exception_ptr error;
        // The page did not come back: statements from `ran` on may have been sent.
        bool lost = false;
        // The page is gone (it crashed, or another one loaded), in a report's words: "the
        // page in the browser pane stopped working". No error then: the run stops and says so.
        std::u16string pageGone;
        // Answers that came since the last call, these statements' included, each naming the
        // line and try of its statement.
        std::vector<TAnswer> answers;
    };
    // Runs the statements in order, each on its own, up to the first that throws.
    virtual TBatch Run(std::span<const TStatement> statements) = 0;

    struct TWait {
        std::vector<TAnswer> answers;
        // No answer can come any more: the page is gone (pageGone or error set).
        bool over = false;
        std::exception_ptr error;
        std::u16string pageGone;
    };
    // Waits a short while and returns the answers that came since the last call.
    virtual TWait Wait() = 0;

    // The user asked the run to stop.
    virtual bool StopRequested() const = 0;
};

// The run's sense of time and its dice.
class TRunClock {
public:
    virtual ~TRunClock() = default;
    // For waits and timeouts.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // For the dates of Retry-After.
    virtual std::chrono::system_clock::time_point Date() = 0;
    // A number in [0, 1), for jitter.
    virtual double Random() = 0;
};

// How much the run hands over at once, and how it waits.
struct TRunLimits {
    // Requests sent and not yet answered, at most: a page holding more has the browser
    // fail them.
    std::size_t inFlight = 256;
    // Statements in one evaluation, at most.
    std::size_t batch = 256;
    // Lines looked at between two moves of the bar, at most.
    TLineCount lines = 4096;
    // An evaluation should take about this long, so that the bar moves often enough.
    std::chrono::milliseconds batchTime{40};
    // Answers due and none come for this long: the server went quiet. Network errors alone,
    // and no other answer, for this long: the server cannot be reached.
    std::chrono::milliseconds answerTimeout{30000};
    // Tries of one line's statement, the first included, while its refusals are transient;
    // a line the server throttles waits its turn without using one up.
    unsigned tries = 5;
    // Refusals of their own lines in a row, all with one status, that stop the run.
    std::size_t refusalsInARow = 50;
    // A Retry-After longer than this is not waited for.
    std::chrono::seconds longestRetryAfter{60};
    // The real clock and a random engine when not set.
    TRunClock* clock = nullptr;
};

// Sends one request per pair line, in list order, and counts every line on the bar. Lines
// refused for now are sent again after a wait. At most limits.inFlight are outstanding, and
// first sends and resends alike start at the pace a TPacer sets. Stops at the first statement
// that throws, at the user's request, when the page goes, when the login is gone, when the
// server goes quiet, cannot be reached, accepts nothing while it throttles, or refuses line
// after line; then waits for the answers to what it has sent.
// A list of one empty line sends nothing and leaves the bar at 0 of 1.
TRunOutcome RunBulkRelate(const TLineSource& list, const TBaseSource& base, const TModeSource& mode,
                          TProgress& bar, TPageRunner& page, const TRunLimits& limits = {});

}  // namespace varnock
