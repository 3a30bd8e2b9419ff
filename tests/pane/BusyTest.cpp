// Long runs against a server that behaves like a real one: busy, rate-limited, with a login
// that ends. The real window and pane, the development server over HTTP, the real jQuery.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "FeedbackBar.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

class TBusyTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void aBusyServerGetsEveryLineInTheEnd() {
        // Each busy answer's Retry-After pauses the whole run for a second.
        Start({QStringLiteral("--busy-every"), QStringLiteral("10")});
        LogIn();
        const auto reports = Run(Pairs(1, 200));
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        TServerObserver observer(*server_);
        QCOMPARE(observer.Relations(), std::optional(Expected(1, 200)));
        const auto stats = observer.Stats();
        QVERIFY(stats);
        // Each busy answer cost one request more, and no line went more often than needed.
        QVERIFY2(stats->relateRequests >= 222 && stats->relateRequests <= 223,
                 qPrintable(QString::number(stats->relateRequests)));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(200));
        // The bar's own text is back.
        QCOMPARE(w_->pbFeedback->text(), QStringLiteral("100%"));
    }

    void aRateLimitedServerGetsEveryLineAndNoFlood() {
        Start({QStringLiteral("--rate-limit"), QStringLiteral("100"), QStringLiteral("--burst"),
               QStringLiteral("20")});
        LogIn();
        TBarTexts bar(*w_->pbFeedback);
        const auto reports = Run(Pairs(1, 1000));
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        TServerObserver observer(*server_);
        QCOMPARE(observer.Relations(), std::optional(Expected(1, 1000)));
        const auto stats = observer.Stats();
        QVERIFY(stats);
        // Once the limit turned away a score of requests, the bar told the rate the run then
        // sent at. A page that never outran the limit (a loaded machine) has no rate to tell.
        static const QRegularExpression pace(
            QStringLiteral("^Server busy: sending \\d+ requests? a second$"));
        const QString seen = bar.Joined();
        if (stats->relateRequests >= 1000 + 20)
            QVERIFY2(
                std::any_of(
                    bar.shown.begin(), bar.shown.end(),
                    [](const TBarTexts::TShown& s) { return pace.match(s.text).hasMatch(); }),
                qPrintable(QStringLiteral("%1 requests: %2").arg(stats->relateRequests).arg(seen)));
        // The same to a screen reader, which got the bar's own text back.
        for (const TBarTexts::TShown& shown : bar.shown) QCOMPARE(shown.read, shown.text);
        QCOMPARE(w_->pbFeedback->text(), QStringLiteral("100%"));
        QVERIFY2(stats->peakRelating <= 256, qPrintable(QString::number(stats->peakRelating)));
        // Slowed down, it asks far fewer times than 5 tries a line would.
        QVERIFY2(stats->relateRequests < 3000, qPrintable(QString::number(stats->relateRequests)));
    }

    void aLoginThatEndsStopsTheRunAndTheRestGoesAfterANewLogin() {
        Start({QStringLiteral("--session-requests"), QStringLiteral("200")});
        LogIn();
        const QString list = Pairs(1, 500);
        const auto reports = Run(list);
        QCOMPARE(reports.size(), 1);
        const QString login = server_->Url(QStringLiteral("/login")).toString();
        // The 201st request to arrive names the line; answers come in any order.
        const QRegularExpression first(
            QStringLiteral("^Stopped at line (\\d+): the server asked for a login again "
                           "\\(redirected to %1\\)\\.\n")
                .arg(QRegularExpression::escape(login)));
        const auto match = first.match(reports[0].text);
        QVERIFY2(match.hasMatch(), qPrintable(reports[0].text));
        TServerObserver observer(*server_);
        const auto held = observer.Relations();
        QVERIFY(held);
        QCOMPARE(held->size(), 200);
        const int line = match.captured(1).toInt();
        QVERIFY(!held->contains(Expected(line, line).first()));
        const auto stats = observer.Stats();
        QVERIFY(stats);
        QVERIFY2(stats->relateRequests <= 200 + 256,
                 qPrintable(QString::number(stats->relateRequests)));
        // The details hand back exactly the lines the server does not hold.
        QCOMPARE(reports[0].detailedText, NotHeld(list, *held));

        // Logged in again, the lines handed back are all that still has to go: a login of 200
        // requests takes two more runs.
        QString rest = reports[0].detailedText;
        for (int round = 0; round < 2 && !rest.isEmpty(); ++round) {
            Go(server_->LoginUrl());
            LogIn();
            const auto again = Run(rest);
            rest.clear();
            if (again.isEmpty()) break;
            QCOMPARE(again[0].detailedText, NotHeld(list, *observer.Relations()));
            rest = again[0].detailedText;
        }
        QCOMPARE(rest, QString());
        QCOMPARE(observer.Relations(), std::optional(Expected(1, 500)));
    }

    void withoutALoginOneRunSendsAtMostTheOutstandingLimit() {
        Start({});
        const auto reports = Run(Pairs(1, 2000));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].text.startsWith(
                     QStringLiteral("Stopped at line 1: the server asked for a login again (401 "
                                    "Unauthorized).\n")),
                 qPrintable(reports[0].text));
        QVERIFY2(reports[0].informativeText.startsWith(QStringLiteral(
                     "Keep these lines keeps the 2,000 lines not done, to send them with Relate "
                     "once you have logged in again inside the pane.")),
                 qPrintable(reports[0].informativeText));
        QCOMPARE(reports[0].detailedText, Pairs(1, 2000));
        const auto stats = TServerObserver(*server_).Stats();
        QVERIFY(stats);
        QVERIFY2(stats->relateRequests <= 256, qPrintable(QString::number(stats->relateRequests)));
    }

    void escapeDuringAWaitToSendAgainStopsAtOnce() {
        // A wait far longer than any machine takes to stop.
        Start({QStringLiteral("--busy-every"), QStringLiteral("1"),
               QStringLiteral("--busy-retry-after"), QStringLiteral("30")});
        LogIn();
        QString shown;
        QElapsedTimer sinceEscape;
        // Escape once the bar tells that every line waits, however slow the machine.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString format = w_->pbFeedback->format();
            if (!format.startsWith(QStringLiteral("Server busy: sending 20 "))) return;
            watch.stop();
            shown = format;
            sinceEscape.start();
            w_->Key(Qt::Key_Escape);
        });
        watch.start(5);
        const auto reports = Run(Pairs(1, 20));
        // Over before the 30 s the server asked to wait, not after them.
        QVERIFY2(sinceEscape.elapsed() < 30000, qPrintable(QString::number(sinceEscape.elapsed())));
        // Every line was refused for now and waited its 30 s to go again, counted down.
        static const QRegularExpression waiting(
            QStringLiteral("^Server busy: sending 20 lines again in (\\d+) s$"));
        const auto match = waiting.match(shown);
        QVERIFY2(match.hasMatch(), qPrintable(shown));
        QVERIFY2(match.captured(1).toInt() >= 1 && match.captured(1).toInt() <= 30,
                 qPrintable(shown));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(
            reports[0].text,
            QStringLiteral("Stopped at line 1.\n20 of 20 pairs were waiting to be sent again."));
        QCOMPARE(reports[0].detailedText, Pairs(1, 20));
        const auto stats = TServerObserver(*server_).Stats();
        QVERIFY(stats);
        // Stopped at once: none of them went again.
        QCOMPARE(stats->relateRequests, qint64(20));
        // The bar's own text is back.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d+%$")).match(w_->pbFeedback->text()).hasMatch(),
            qPrintable(w_->pbFeedback->text()));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeBusyTest() {
    return std::make_unique<TBusyTest>();
}

#include "BusyTest.moc"
