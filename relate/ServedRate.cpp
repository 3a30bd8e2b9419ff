#include "ServedRate.h"

#include <algorithm>

namespace varnock {

namespace {

// A young run's rate is measured over this much at least: its first answers come in less.
constexpr auto kYoungest = std::chrono::seconds(1);
// The shortest time a rate is measured over, pauses left out: a rate of answers that came
// all at once is no rate, and a tenth of a second of them is one.
constexpr double kShortestMeasure = 0.1;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

void TServedRate::Paused(TTime from, TTime until, bool longer) {
    if (longer && !pauses_.empty())
        pauses_.back().second = until;
    else
        pauses_.emplace_back(from, until);
}

void TServedRate::Forget(TTime now) {
    while (!served_.empty() && now - served_.front() >= kMeasured) served_.pop_front();
    while (!pauses_.empty() && now - pauses_.front().second >= kMeasured) pauses_.pop_front();
}

double TServedRate::Over(TTime now, TDuration over) const {
    const TTime from = now - over;
    auto paused = TDuration{};
    for (const auto& [start, end] : pauses_) {
        const TTime a = std::max(start, from), b = std::min(end, now);
        if (b > a) paused += b - a;
    }
    // A young run has not had all that time: a second at least, as far as it had more.
    const auto had = std::clamp<TDuration>(now - started_, kYoungest, kMeasured);
    const double open = std::max(kShortestMeasure, Seconds(std::min(had, over) - paused));
    return double(std::count_if(served_.begin(), served_.end(),
                                [&](TTime at) { return at >= from; })) /
           open;
}

}  // namespace varnock
