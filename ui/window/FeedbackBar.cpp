#include "FeedbackBar.h"

#include <QAccessibleWidget>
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
    // Its moves are spoken by the run, in words; the bar's own would be a second voice.
    KeepValueChangesQuiet(*this);
}

void TFeedbackBar::SetDone(varnock::TLineCount done, varnock::TLineCount pairs) {
    TProgressCounts::SetDone(done, pairs);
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
    if (text.empty()) text = varnock::Percent(Done(), Pairs());
    // No text of a run holds the bar's own placeholders, %p, %v or %m.
    setFormat(QString::fromStdU16String(text));
}

void TFeedbackBar::ShowCounts() {
    // Nothing to do: an empty bar, as a full one would say that something was done.
    if (Pairs() == 0) {
        setRange(0, 1);
        setValue(0);
        return;
    }
    constexpr auto kIntMax = varnock::TLineCount(std::numeric_limits<int>::max());
    if (Pairs() <= kIntMax) {
        setRange(0, int(Pairs()));
        setValue(int(Done()));
    } else {
        constexpr int kSteps = 1'000'000;
        setRange(0, kSteps);
        setValue(int(double(Done()) / double(Pairs()) * kSteps));
    }
}
