/*
 * Earns tokens with time at the caller's rate and spends one per request, up to a size that bounds
 * a burst.
 */
#include "RateBucket.h"

#include <algorithm>
#include <cmath>

namespace varnock {

double TRateBucket::Size(double rate) {
    const double poll = rate * std::chrono::duration<double>(kBurst).count();
    // A burst worth 1.9 tokens gives a size of 1, one worth 2.5 stays 2.5.
    return poll < 2.0 ? 1.0 : poll;
}

void TRateBucket::Fill(TTime now, double rate, TTime heldUntil) {
    // Time before heldUntil earns nothing, so no burst builds up during a pause.
    const TTime from = std::max(filled_, heldUntil);
    if (now > from)
        tokens_ = std::min(Size(rate),
                           tokens_ + rate * std::chrono::duration<double>(now - from).count());
    filled_ = std::max(filled_, now);
}

std::size_t TRateBucket::Whole() const {
    return std::size_t(std::max(0.0, std::floor(tokens_)));
}

void TRateBucket::Spend(std::size_t n) {
    tokens_ = std::max(0.0, tokens_ - double(n));
}

std::chrono::steady_clock::duration TRateBucket::UntilOne(double rate) const {
    // The rate must be above zero; 0.25 tokens at 5 a second wait 0.75 / 5 = 0.15 s.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>((1.0 - tokens_) / rate));
}

}  // namespace varnock
