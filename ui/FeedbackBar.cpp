#include "FeedbackBar.h"

#include <QAccessibleWidget>
#include <limits>

namespace {

// Qt reads a progress bar's value out as its number alone.
class TFeedbackBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TFeedbackBarAccessible(QProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Bar()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return Bar()->value(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Bar()->maximum(); }
    QVariant minimumValue() const override { return Bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }
};

QAccessibleInterface* FeedbackBarAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TFeedbackBar::staticMetaObject.className()))
        return new TFeedbackBarAccessible(static_cast<QProgressBar*>(object));
    return nullptr;
}

}  // namespace

TFeedbackBar::TFeedbackBar(QWidget* parent) : QProgressBar(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(FeedbackBarAccessible);
        return true;
    }();
    (void)installed;
}

void TFeedbackBar::SetMax(varnock::TLineCount max) {
    TProgressCounts::SetMax(max);
    ShowCounts();
}

void TFeedbackBar::SetValue(varnock::TLineCount value) {
    TProgressCounts::SetValue(value);
    ShowCounts();
    ShowText();
}

void TFeedbackBar::SetWaiting(varnock::TLineCount answers) {
    TProgressCounts::SetWaiting(answers);
    ShowText();
}

void TFeedbackBar::SetResending(varnock::TLineCount lines, std::chrono::seconds in) {
    TProgressCounts::SetResending(lines, in);
    ShowText();
}

void TFeedbackBar::SetClock(varnock::TRunClock* clock) {
    TProgressCounts::SetClock(clock);
    ShowText();
}

void TFeedbackBar::SetPace(varnock::TLineCount requestsPerSecond) {
    TProgressCounts::SetPace(requestsPerSecond);
    ShowText();
}

void TFeedbackBar::SetUnreachable(std::optional<std::chrono::seconds> in) {
    TProgressCounts::SetUnreachable(in);
    ShowText();
}

void TFeedbackBar::ShowText() {
    const std::u16string text = Text();
    // The default format, "%p%", is the bar's normal text.
    setFormat(text.empty() ? QStringLiteral("%p%") : QString::fromStdU16String(text));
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
