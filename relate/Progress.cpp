/*
 * Keeps the numbers behind a progress bar and picks its text. Value and range give the fill, while
 * the pairs done feed the time-left estimate, which moves only while a clock is set.
 */
#include "Progress.h"

#include <algorithm>

#include "RunClock.h"

namespace varnock {

void TProgressCounts::SetMax(TLineCount max) {
    // Max never drops below Min, which std::clamp in SetValue relies on.
    max_ = std::max(max, min_);
    value_ = std::min(value_, max_);
    UpdateFill();
}

void TProgressCounts::SetValue(TLineCount value) {
    value_ = std::clamp(value, min_, max_);
    UpdateFill();
}

// The time left is that of the pairs done.
void TProgressCounts::SetDone(TLineCount done, TLineCount pairs) {
    pairs_ = pairs;
    done_ = std::min(done, pairs);
    if (clock_) timeLeft_.Sample(clock_->Now(), done_, pairs_);
}

void TProgressCounts::SetOutstanding(TLineCount requests) {
    outstanding_ = requests;
}

void TProgressCounts::SetClock(TRunClock* clock) {
    clock_ = clock;
    outstanding_ = 0;
    // Each clock starts a new estimate, so no samples carry over from an earlier run.
    timeLeft_ = clock ? TTimeLeft(clock->Now()) : TTimeLeft();
}

// While the server holds the run back, the time left stands still.
void TProgressCounts::SetStatus(const TBarStatus& status) {
    status_ = status;
    if (clock_) timeLeft_.Hold(clock_->Now(), HoldsTheRun(status_));
}

void TProgressCounts::UpdateFill() {
    // An empty range would divide by zero; from 0 to 200, a value of 50 fills 0.25.
    if (max_ > min_) fill_ = double(value_ - min_) / double(max_ - min_);
}

std::u16string TProgressCounts::Text(TWords words) const {
    if (!std::holds_alternative<std::monostate>(status_)) return StatusText(status_, words);
    if (const auto left = timeLeft_.Left()) return TimeLeftText(done_, pairs_, *left, words);
    return {};
}

}  // namespace varnock
