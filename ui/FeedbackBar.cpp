#include "FeedbackBar.h"

#include <limits>

void TFeedbackBar::SetMax(varnock::TLineCount max) {
    TProgressCounts::SetMax(max);
    ShowCounts();
}

void TFeedbackBar::SetValue(varnock::TLineCount value) {
    TProgressCounts::SetValue(value);
    ShowCounts();
}

void TFeedbackBar::SetWaiting(varnock::TLineCount answers) {
    TProgressCounts::SetWaiting(answers);
    // The default format, "%p%", is the bar's normal text.
    setFormat(answers == 0 ? QStringLiteral("%p%")
                           : QString::fromStdU16String(varnock::WaitingText(answers)));
}

void TFeedbackBar::ShowCounts() {
    if (Max() <= Min()) return;  // no range: the fill keeps its size
    constexpr auto kIntMax = varnock::TLineCount(std::numeric_limits<int>::max());
    if (Max() <= kIntMax) {
        setRange(int(Min()), int(Max()));
        setValue(int(Value()));
    } else {
        constexpr int kSteps = 1'000'000;
        setRange(0, kSteps);
        setValue(int(Fill() * kSteps));
    }
}
