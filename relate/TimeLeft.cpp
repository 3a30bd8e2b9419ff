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

// Seconds below a minute, in steps of 5 from 10 s on; below 3 minutes, minutes and seconds in
// steps of 10, so that what is told every 10 s goes on moving; then minutes; from an hour on, hours
// and minutes in steps of 5.
std::u16string About(std::chrono::milliseconds left, TWords words) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const auto amount = [words](long long n, TUnit unit) {
        return Amount(std::size_t(n), unit, words);
    };
    if (seconds < 10) return amount(std::max<long long>(seconds, 1), TUnit::Second);
    const long long fives = (seconds + 2) / 5 * 5;
    if (fives < 60) return amount(fives, TUnit::Second);
    if (seconds < 180) {
        const long long tens = (seconds + 5) / 10 * 10;
        std::u16string text = amount(tens / 60, TUnit::Minute);
        if (tens % 60 != 0) text += u' ' + amount(tens % 60, TUnit::Second);
        return text;
    }
    const long long minutes = (seconds + 30) / 60;
    if (minutes < 60) return amount(minutes, TUnit::Minute);
    const long long inFives = (minutes + 2) / 5 * 5;
    std::u16string text = amount(inFives / 60, TUnit::Hour);
    if (inFives % 60 != 0) text += u' ' + amount(inFives % 60, TUnit::Minute);
    return text;
}

}  // namespace

std::u16string TimeLeftText(TLineCount done, TLineCount all, std::chrono::milliseconds left,
                            TWords words) {
    return Percent(done, all, words) + std::u16string(Between(words)) + u"about " +
           About(left, words) + u" left";
}

}  // namespace varnock
