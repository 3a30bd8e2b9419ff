// The bar's text during a run as the window shows it and a screen reader reads it: the time
// left, handed over to the waiting text, and the bar's own text back once the run is over.
#include <QAccessible>
#include <QTest>

#include "Fakes.h"
#include "Suites.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;

class TBarTest : public TWindowTest {
    Q_OBJECT

private slots:

    void timeLeftIsShownAndRead_data() {
        QTest::addColumn<int>("tenths");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QString>("text");
        QTest::newRow("too early to tell") << 20 << 0 << "2%";
        QTest::newRow("after a few seconds") << 300 << 0 << "30% \u00B7 about 1 min 10 s left";
        QTest::newRow("below a minute") << 500 << 0 << "50% \u00B7 about 50 s left";
        QTest::newRow("waiting for answers comes first") << 500 << 12 << "Waiting for 12 answers";
    }

    // A run of 1,000 lines at 10 a second, on a clock of its own.
    void timeLeftIsShownAndRead() {
        QFETCH(int, tenths);
        QFETCH(int, waiting);
        QFETCH(QString, text);
        varnock::fakes::TFakeClock clock;
        TFeedbackBar& bar = *w_->pbFeedback;
        bar.SetClock(&clock);
        bar.SetDone(0, 1000);
        for (int tenth = 1; tenth <= tenths; ++tenth) {
            clock.now += 100ms;
            bar.SetDone(varnock::TLineCount(tenth), 1000);
        }
        if (waiting != 0) bar.SetStatus(varnock::TAwaiting{varnock::TLineCount(waiting)});
        QCOMPARE(bar.text(), text);
        QCOMPARE(AccessibleText(&bar, QAccessible::Value), text);
        QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::ProgressBar);
        QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->text(QAccessible::Name),
                 QStringLiteral("Progress"));

        // Over: the bar's own text, which a screen reader reads too.
        bar.SetStatus({});
        bar.SetClock(nullptr);
        const QString own = QStringLiteral("%1%").arg(tenths / 10);
        QCOMPARE(bar.text(), own);
        QCOMPARE(AccessibleText(&bar, QAccessible::Value), own);
    }
};

}  // namespace

std::unique_ptr<QObject> MakeBarTest() {
    return std::make_unique<TBarTest>();
}

#include "BarTest.moc"
