#include "Progress.h"

#include <algorithm>

#include "RunClock.h"
#include "RunOutcome.h"

namespace varnock {

void TProgressCounts::SetMax(TLineCount max) {
    max_ = std::max(max, min_);
    value_ = std::min(value_, max_);
    UpdateFill();
}

void TProgressCounts::SetValue(TLineCount value) {
    value_ = std::clamp(value, min_, max_);
    UpdateFill();
    if (clock_) timeLeft_.Sample(clock_->Now(), value_ - min_, max_ - min_);
}

void TProgressCounts::SetClock(TRunClock* clock) {
    clock_ = clock;
    timeLeft_ = clock ? TTimeLeft(clock->Now()) : TTimeLeft();
}

void TProgressCounts::UpdateHold() {
    if (clock_) timeLeft_.Hold(clock_->Now(), unreachable_ || resending_ != 0);
}

void TProgressCounts::UpdateFill() {
    if (max_ > min_) fill_ = double(value_ - min_) / double(max_ - min_);
}

std::u16string TProgressCounts::Text() const {
    if (unreachable_) return UnreachableText(*unreachable_);
    if (resending_ != 0) return ResendingText(resending_, resendIn_);
    if (pace_ != 0) return PacingText(pace_);
    if (waiting_ != 0) return WaitingText(waiting_);
    if (const auto left = timeLeft_.Left()) return TimeLeftText(value_ - min_, max_ - min_, *left);
    return {};
}

}  // namespace varnock
