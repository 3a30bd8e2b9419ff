#include "SpokenProgress.h"

#include <QString>

#include "Announcer.h"
#include "BarStatus.h"
#include "TextParts.h"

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
}

void TSpokenProgress::SetDone(varnock::TLineCount done, varnock::TLineCount pairs) {
    bar_.SetDone(done, pairs);
    Tell();
}

void TSpokenProgress::SetStatus(const varnock::TBarStatus& status) {
    bar_.SetStatus(status);
    Tell();
}

void TSpokenProgress::SetClock(varnock::TRunClock* clock) {
    bar_.SetClock(clock);
    over_ = clock == nullptr;
}

void TSpokenProgress::SetOutstanding(varnock::TLineCount requests) {
    bar_.SetOutstanding(requests);
    Tell();
}

void TSpokenProgress::Tell() {
    if (over_) return;
    const varnock::TBarStatus& status = bar_.Status();
    // A server that cannot be reached is news beside one that is only busy.
    const TKind kind = std::holds_alternative<varnock::TUnreachable>(status) ? TKind::Unreachable
                       : varnock::IsBusy(status)                             ? TKind::Busy
                       : varnock::AnswersAwaited(status) != 0                ? TKind::Waiting
                                                                             : TKind::Counting;
    // A full bar still waits for answers, or the run's end says it all.
    if (kind == TKind::Counting && bar_.Done() >= bar_.Pairs()) return;
    const auto now = now_();
    const auto since = now - lastTime_;
    // Back to counting: the next waiting or busy text is news again.
    if (kind == TKind::Counting) lastKind_ = kind;
    const bool newKind = kind != lastKind_ && since >= kGap;
    // Called for nearly every answer: the text is made only when it may be said.
    if (!newKind && since < kInterval) return;
    // The bar's own text, the status's or the time left, in words.
    std::u16string text = bar_.Text(varnock::TWords::Spoken);
    if (text.empty()) text = varnock::Percent(bar_.Done(), bar_.Pairs(), varnock::TWords::Spoken);
    if (!newKind && text == lastText_) return;
    lastTime_ = now;
    lastText_ = text;
    lastKind_ = kind;
    announcer_.Announce(QString::fromStdU16String(text));
}
