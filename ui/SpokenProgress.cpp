#include "SpokenProgress.h"

#include <QString>

#include "Announcer.h"
#include "RunOutcome.h"

TSpokenProgress::TSpokenProgress(varnock::TProgressCounts& bar, TAnnouncer& announcer, TClock now)
    : bar_(bar), announcer_(announcer), now_(std::move(now)), lastTime_(now_()) {}

void TSpokenProgress::SetMax(varnock::TLineCount max) {
    bar_.SetMax(max);
}

varnock::TLineCount TSpokenProgress::Value() const {
    return bar_.Value();
}

void TSpokenProgress::SetValue(varnock::TLineCount value) {
    bar_.SetValue(value);
    Tell();
}

void TSpokenProgress::SetWaiting(varnock::TLineCount answers) {
    bar_.SetWaiting(answers);
    Tell();
}

void TSpokenProgress::SetResending(varnock::TLineCount lines, std::chrono::seconds in) {
    bar_.SetResending(lines, in);
    Tell();
}

void TSpokenProgress::SetPace(varnock::TLineCount requestsPerSecond) {
    bar_.SetPace(requestsPerSecond);
    Tell();
}

void TSpokenProgress::SetUnreachable(std::optional<std::chrono::seconds> in) {
    bar_.SetUnreachable(in);
    Tell();
}

void TSpokenProgress::SetClock(varnock::TRunClock* clock) {
    bar_.SetClock(clock);
}

void TSpokenProgress::Tell() {
    std::u16string text = bar_.Text();
    const TKind kind = bar_.Unreachable() || bar_.Resending() != 0 || bar_.Pace() != 0 ? TKind::Busy
                       : bar_.Waiting() != 0 ? TKind::Waiting
                                             : TKind::Counting;
    if (text.empty()) text = varnock::ProgressText(bar_.Value(), bar_.Max());
    const auto now = now_();
    const auto since = now - lastTime_;
    // Back to counting: the next waiting or busy text is news again.
    if (kind == TKind::Counting) lastKind_ = kind;
    const bool newKind = kind != lastKind_ && since >= kGap;
    if (!newKind && (since < kInterval || text == lastText_)) return;
    lastTime_ = now;
    lastText_ = text;
    lastKind_ = kind;
    announcer_.Announce(QString::fromStdU16String(text));
}
