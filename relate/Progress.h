#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "LineSource.h"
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

}  // namespace varnock
