#pragma once

#include <string>

#include "BarStatus.h"
#include "LineSource.h"
#include "TimeLeft.h"

namespace varnock {

class TRunClock;

// The progress bar as the run drives it: where the run stands in the list (its value, of the
// list's lines) and, shown, the share of its pairs done.
class TProgress {
public:
    virtual ~TProgress() = default;
    // The lines the run got to, pairs and other text alike: where it stands, not what it did.
    virtual void SetMax(TLineCount max) = 0;
    virtual TLineCount Value() const = 0;
    virtual void SetValue(TLineCount value) = 0;
    // What the bar shows: `done` of the run's `pairs` pair lines have their answer, accepted or
    // refused for good. Lines under way or waiting to go again are not done, so the share never
    // goes back within a run, and at its end it is the share done.
    virtual void SetDone(TLineCount done, TLineCount pairs) = 0;
    // What the bar tells instead of its percentage or the time left; none gives the bar its
    // normal text back.
    virtual void SetStatus(const TBarStatus& status) = 0;
    // The clock of the run that drives the bar, from its start; nullptr once it is over.
    virtual void SetClock(TRunClock* clock) { (void)clock; }
    // How many requests still wait for their answers, told before each wait and each move of
    // the bar: a bar that tells its state at intervals may tell it then.
    virtual void SetOutstanding(TLineCount requests) { (void)requests; }
};

// A bar's counts: Value stays within [Min, Max], and a Max below Value brings Value down.
// The filled fraction keeps its last size while Max is not above Min.
class TProgressCounts : public TProgress {
public:
    void SetMax(TLineCount max) override;
    TLineCount Value() const override { return value_; }
    void SetValue(TLineCount value) override;
    void SetDone(TLineCount done, TLineCount pairs) override;
    void SetStatus(const TBarStatus& status) override;
    void SetClock(TRunClock* clock) override;
    void SetOutstanding(TLineCount requests) override;

    TLineCount Min() const { return min_; }
    TLineCount Max() const { return max_; }
    double Fill() const { return fill_; }
    // The pairs done and the run's pairs, as the bar shows them.
    TLineCount Done() const { return done_; }
    TLineCount Pairs() const { return pairs_; }
    const TBarStatus& Status() const { return status_; }
    // The requests last told outstanding; 0 outside a run.
    TLineCount Outstanding() const { return outstanding_; }
    // The text the bar shows instead of its percentage of the pairs done; empty for none. The
    // status's text, else the time left.
    std::u16string Text(TWords words = TWords::Shown) const;

private:
    void UpdateFill();

    TLineCount min_ = 0;
    TLineCount max_ = 100;
    TLineCount value_ = 0;
    TBarStatus status_;
    TLineCount outstanding_ = 0;
    TLineCount done_ = 0;
    TLineCount pairs_ = 0;
    double fill_ = 0.0;
    TRunClock* clock_ = nullptr;
    TTimeLeft timeLeft_;
};

}  // namespace varnock
