#include "FeedbackBar.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <limits>

#include "AccessibleEvents.h"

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

    // Lines handed over whose answers are still to come are not done yet: a full bar that
    // waits is not read as 100 percent.
    QVariant currentValue() const override {
        const auto* const bar = static_cast<const TFeedbackBar*>(Bar());
        return std::max(bar->minimum(), bar->value() - bar->AwaitedSteps());
    }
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
    // Its moves are spoken by the run, in words; the bar's own would be a second voice.
    KeepValueChangesQuiet(*this);
}

int TFeedbackBar::AwaitedSteps() const {
    const varnock::TLineCount awaited = varnock::AnswersAwaited(Status());
    if (awaited == 0 || Max() <= Min()) return 0;
    const double steps = double(maximum() - minimum()) * double(awaited) / double(Max() - Min());
    return int(std::min(steps, double(value() - minimum())));
}

void TFeedbackBar::SetMax(varnock::TLineCount max) {
    TProgressCounts::SetMax(max);
    ShowCounts();
    ShowText();
}

void TFeedbackBar::SetValue(varnock::TLineCount value) {
    TProgressCounts::SetValue(value);
    ShowCounts();
    ShowText();
}

void TFeedbackBar::SetStatus(const varnock::TBarStatus& status) {
    TProgressCounts::SetStatus(status);
    ShowText();
}

void TFeedbackBar::SetClock(varnock::TRunClock* clock) {
    TProgressCounts::SetClock(clock);
    ShowText();
}

void TFeedbackBar::ShowText() {
    std::u16string text = Text();
    // The bar's normal text, as every other percentage reads.
    if (text.empty())
        text =
            varnock::Percent(std::size_t(value() - minimum()), std::size_t(maximum() - minimum()));
    // No text of a run holds the bar's own placeholders, %p, %v or %m.
    setFormat(QString::fromStdU16String(text));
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
