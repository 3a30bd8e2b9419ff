// The bar through whole runs, as shown and as a screen reader reads it: the real window and pane,
// the development server over HTTP, the real jQuery. Its value is the pairs done: it never goes
// back within a run, counts the pairs the run's start counts, and ends at the share done.
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "FeedbackBar.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

class TProgressTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void theBarOnlyGoesOnAndEndsAtTheShareDone_data() {
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("resends");
        // Six connections to answers that take 20 ms: a run of seconds, which waits for its
        // last answers at the end.
        QTest::newRow("plain") << QStringList{"--answer-delay", "20"} << 1500 << 0 << false;
        // Escape once 300 pairs are done, with 50 ms answers: about a sixth of the list.
        QTest::newRow("stopped") << QStringList{"--answer-delay", "50"} << 2000 << 300 << false;
        // Every fifth request busy with a Retry-After of 1 s: the run slows down to a rate.
        QTest::newRow("busy") << QStringList{"--busy-every", "5"} << 400 << 0 << true;
        // From the 100th request on, 4 s of 503s with a Retry-After of 2 s: the lines wait to
        // go again, and the bar counts the wait down.
        QTest::newRow("maintenance")
            << QStringList{"--maintenance", "100", "4", "2"} << 400 << 0 << true;
    }

    void theBarOnlyGoesOnAndEndsAtTheShareDone() {
        QFETCH(QStringList, server);
        QFETCH(int, pairs);
        QFETCH(int, stopAt);
        QFETCH(bool, resends);
        Start(server);
        LogIn();
        if (QTest::currentTestFailed()) return;
        // Pasted with a final line break: the empty last line counts for nothing.
        w_->mmoList->setPlainText(Pairs(1, pairs) + u'\n');
        if (stopAt != 0)
            w_->OnceWhen([&] { return w_->pbFeedback->value() >= stopAt; },
                         [&] { w_->Key(Qt::Key_Escape); });
        TBarTexts bar(*w_->pbFeedback);
        const auto reports = Run();
        const QString seen = bar.Joined();

        // From the run's start, every sample: the same count as the start's, and a value that
        // never goes back, the same as the bar's own and as the share in its text.
        static const QRegularExpression share(QStringLiteral("^(\\d+)%"));
        qint64 last = 0;
        bool started = false;
        int waitingFor = -1;
        for (const TBarTexts::TShown& shown : bar.shown) {
            started = started || shown.maximum == pairs;
            if (!started) continue;
            const QString at = QStringLiteral("%1 at %2 (%3 of %4): %5")
                                   .arg(shown.text)
                                   .arg(shown.value)
                                   .arg(shown.barValue)
                                   .arg(shown.maximum)
                                   .arg(seen);
            QVERIFY2(shown.maximum == pairs, qPrintable(at));
            QVERIFY2(shown.value == shown.barValue, qPrintable(at));
            QVERIFY2(shown.value >= last, qPrintable(at));
            last = shown.value;
            QVERIFY2(shown.read == shown.text, qPrintable(at));
            if (const auto match = share.match(shown.text); match.hasMatch())
                QVERIFY2(match.captured(1).toInt() == shown.percent, qPrintable(at));
            // Answers to come count down as they come, in a run without lines sent again.
            static const QRegularExpression waiting(
                QStringLiteral("^Waiting for (\\d+) answers?$"));
            if (const auto match = waiting.match(shown.text); match.hasMatch() && !resends) {
                const int count = match.captured(1).toInt();
                QVERIFY2(waitingFor < 0 || count <= waitingFor, qPrintable(at));
                waitingFor = count;
            }
        }
        QVERIFY2(started, qPrintable(seen));
        // A wait for lines to go again is counted down, second by second, to its end.
        if (server.first() == QStringLiteral("--maintenance")) {
            static const QRegularExpression again(
                QStringLiteral("^Server busy: sending [\\d,]+ lines? again in (\\d+) s$"));
            const auto in = [](const TBarTexts::TShown& s) {
                const auto match = again.match(s.text);
                return match.hasMatch() ? match.captured(1).toInt() : 0;
            };
            auto wait = std::find_if(bar.shown.begin(), bar.shown.end(),
                                     [&](const auto& s) { return in(s) == 2; });
            QVERIFY2(wait != bar.shown.end(), qPrintable(seen));
            while (wait != bar.shown.end() && in(*wait) == 2) ++wait;
            QVERIFY2(wait != bar.shown.end() && in(*wait) == 1, qPrintable(seen));
        }

        const auto held = TServerObserver(*server_).Relations();
        QVERIFY(held);
        const int done = w_->pbFeedback->value();
        if (stopAt == 0) {
            QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
            QCOMPARE(*held, Expected(1, pairs));
            QCOMPARE(done, pairs);
        } else {
            QCOMPARE(reports.size(), 1);
            // Done: accepted, so held; not what was handed over, of which the server holds
            // no more than it got.
            QVERIFY2(done >= stopAt && done <= held->size(),
                     qPrintable(QStringLiteral("%1 done, %2 held").arg(done).arg(held->size())));
            QVERIFY2(held->size() <= qsizetype(w_->pbFeedback->Value()),
                     qPrintable(QString::number(w_->pbFeedback->Value())));
        }
        // The end is the share done, shown and read alike.
        const QString end = QStringLiteral("%1%").arg(done * 100 / pairs);
        QCOMPARE(w_->pbFeedback->text(), end);
        QCOMPARE(AccessibleText(w_->pbFeedback, QAccessible::Value), end);
        QCOMPARE(w_->pbFeedback->maximum(), pairs);
    }
};

}  // namespace

std::unique_ptr<QObject> MakeProgressTest() {
    return std::make_unique<TProgressTest>();
}

#include "ProgressTest.moc"
