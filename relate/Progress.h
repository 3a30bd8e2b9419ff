#pragma once

#include <string>

#include "BarStatus.h"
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
    // What the bar tells instead of its percentage or the time left; none gives the bar its
    // normal text back.
    virtual void SetStatus(const TBarStatus& status) = 0;
    // The clock of the run that drives the bar, from its start; nullptr once it is over.
    virtual void SetClock(TRunClock* clock) { (void)clock; }
    // How many requests of the lines handed over still wait for their answers, told before
    // each move of the bar. The bar runs ahead of the answers by them; the time left counts
    // them as not done.
    virtual void SetOutstanding(TLineCount requests) { (void)requests; }
};

// A bar's counts: Value stays within [Min, Max], and a Max below Value brings Value down.
// The filled fraction keeps its last size while Max is not above Min.
class TProgressCounts : public TProgress {
public:
    void SetMax(TLineCount max) override;
    TLineCount Value() const override { return value_; }
    void SetValue(TLineCount value) override;
    void SetStatus(const TBarStatus& status) override;
    void SetClock(TRunClock* clock) override;
    void SetOutstanding(TLineCount requests) override;

    TLineCount Min() const { return min_; }
    TLineCount Max() const { return max_; }
    double Fill() const { return fill_; }
    const TBarStatus& Status() const { return status_; }
    // The requests last told outstanding; 0 outside a run.
    TLineCount Outstanding() const { return outstanding_; }
    // The text the bar shows instead of its percentage; empty for none. The status's text,
    // else the time left.
    std::u16string Text(TWords words = TWords::Shown) const;

private:
    void UpdateFill();
    void SampleTimeLeft();

    TLineCount min_ = 0;
    TLineCount max_ = 100;
    TLineCount value_ = 0;
    TBarStatus status_;
    TLineCount outstanding_ = 0;
    double fill_ = 0.0;
    TRunClock* clock_ = nullptr;
    TTimeLeft timeLeft_;
};

}  // namespace varnock
