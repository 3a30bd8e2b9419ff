/*
 * Decides whether to turn a request away, from the time passed in or the request's number, with
 * state kept between calls.
 */
#include "Limiters.h"

#include <algorithm>
#include <cmath>

namespace varnock::faults {

std::optional<std::chrono::milliseconds> TTokenBucket::Admit(TFaultTime now) {
    constexpr long long kOne = 1000;  // a request, in the excess's thousandths
    long long excess = 0;
    if (last_) {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_).count();
        excess = std::max<long long>(0, excess_ - std::llround(rate_ * double(ms)) + kOne);
        // A refused request leaves the excess and the time untouched. With rate 10 and burst 2,
        // four requests at one instant give 0, 100 and 200 ms, then a refusal (3000 > 2000).
        if (excess > (long long)burst_ * kOne) return std::nullopt;
    }
    excess_ = excess;
    last_ = now;
    return std::chrono::milliseconds(std::llround(double(excess) / rate_));
}

bool TSecondCounter::TurnsAway(TFaultTime now) {
    if (counted_ == 0 || now - start_ >= std::chrono::seconds(1)) {
        start_ = now;
        counted_ = 0;
    }
    return ++counted_ > perSecond_;
}

bool TBusyAnswers::Busy(std::size_t number) {
    // Zero means never busy, and must not reach the modulo.
    if (every_ == 0) return false;
    if (atRandom_) return draws_() % every_ == 0;
    return number % every_ == 0;
}

}  // namespace varnock::faults
