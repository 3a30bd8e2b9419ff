#include "TimeLeft.h"

#include <cmath>

#include "TextParts.h"

namespace varnock {

namespace {

// Samples this close together add nothing to the pace.
constexpr std::chrono::milliseconds kSampleStep{250};

}  // namespace

void TTimeLeft::Hold(TTime now, bool held) {
    if (!running_ || held == heldSince_.has_value()) return;
    if (held) {
        heldSince_ = now;
        return;
    }
    // The run goes on as if the time held had not passed.
    const auto gap = std::max(now - *heldSince_, TTime::duration{});
    heldSince_.reset();
    start_ += gap;
    last_.at += gap;
    for (auto& sample : samples_) sample.at += gap;
    if (end_) *end_ += gap;
}

void TTimeLeft::Sample(TTime now, TLineCount done, TLineCount all) {
    if (!running_ || heldSince_) return;
    const TTime previous = last_.at;
    last_ = {now, done};
    all_ = all;
    if (now - start_ < kWarmUp) return;
    if (samples_.empty() || now - samples_.back().at >= kSampleStep) samples_.push_back(last_);
    // One sample older than the window stays, as the start of the stretch.
    while (samples_.size() > 1 && now - samples_[1].at >= kWindow) samples_.pop_front();

    const TSample& base = samples_.front();
    const auto span = std::chrono::duration<double>(now - base.at).count();
    if (done >= all || done <= base.done || span < 1.0) {
        // No pace to tell: too short a stretch, or nothing done in it.
        if (done >= all || done <= base.done) end_.reset();
        return;
    }
    const double perSecond = double(done - base.done) / span;
    const auto ahead = std::chrono::duration_cast<TTime::duration>(
        std::chrono::duration<double>(double(all - done) / perSecond));
    const TTime end = now + ahead;
    if (!end_) {
        end_ = end;
        return;
    }
    const double step = std::chrono::duration<double>(now - previous).count();
    const double weight = 1.0 - std::exp(-step / std::chrono::duration<double>(kSmoothing).count());
    *end_ += std::chrono::duration_cast<TTime::duration>((end - *end_) * weight);
}

std::optional<std::chrono::milliseconds> TTimeLeft::Left() const {
    if (!running_ || !end_ || last_.at - start_ < kFirstAfter || last_.done >= all_)
        return std::nullopt;
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - last_.at),
                    std::chrono::milliseconds(0));
}

namespace {

// Seconds below a minute, in steps of 5 from 10 s on; then minutes; from an hour on, hours
// and minutes in steps of 5.
std::u16string About(std::chrono::milliseconds left) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    if (seconds < 10) return Number(std::size_t(std::max<long long>(seconds, 1))) + u" s";
    const long long fives = (seconds + 2) / 5 * 5;
    if (fives < 60) return Number(std::size_t(fives)) + u" s";
    const long long minutes = std::max<long long>((seconds + 30) / 60, 1);
    if (minutes < 60) return Number(std::size_t(minutes)) + u" min";
    const long long inFives = (minutes + 2) / 5 * 5;
    std::u16string text = Number(std::size_t(inFives / 60)) + u" h";
    if (inFives % 60 != 0) text += u" " + Number(std::size_t(inFives % 60)) + u" min";
    return text;
}

}  // namespace

std::u16string TimeLeftText(TLineCount done, TLineCount all, std::chrono::milliseconds left) {
    // Whole percent, rounded down as the bar's own text is: 100 % only when it is full.
    const TLineCount percent =
        all == 0 ? 0 : TLineCount((long double)(std::min(done, all)) * 100 / (long double)all);
    return Number(percent) + u" % \u00B7 about " + About(left) + u" left";
}

}  // namespace varnock
