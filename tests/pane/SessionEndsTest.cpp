// A login that ends, however the server says it, and a network that loses answers: every
// line the server did not do is named and kept, and nothing of a run reaches the server after
// its report. The real window and pane, the development server over HTTP, the real jQuery.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include "FeedbackBar.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

constexpr int kSession = 200;
constexpr int kLines = 500;

class TSessionEndsTest : public TServerWindowTest {
    Q_OBJECT

    // The server's count of relate requests, which it takes as each arrives.
    qint64 Arrived() {
        const auto stats = TServerObserver(*server_).Stats();
        return stats ? stats->relateRequests : -1;
    }

    // Nothing more arrives for a while after the report: the run's requests are all over.
    void NothingArrivesAfter(qint64 atReport) {
        QTest::qWait(2000);
        QCOMPARE(Arrived(), atReport);
    }

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void aLoginThatEndsStopsTheRunWithExactlyTheLinesNotDone_data() {
        QTest::addColumn<QString>("ends");
        // The report's first line, with the line's number as (\d+).
        QTest::addColumn<QString>("stop");
        const QString login = QStringLiteral(
            "^Stopped at line (\\d+): the server asked for a login again \\(%1\\)\\.\n");
        QTest::newRow("redirect to the login page")
            << QStringLiteral("redirect") << login.arg(QStringLiteral("redirected to [^)]+"));
        QTest::newRow("the login page with 200")
            << QStringLiteral("login-page") << login.arg(QStringLiteral("200 OK: the login page"));
        QTest::newRow("an expired token's 403")
            << QStringLiteral("forbidden") << login.arg(QStringLiteral("403 Forbidden"));
        // Nothing in a JSON error says the login is the cause: the lines are refused.
        QTest::newRow("a JSON error with 200")
            << QStringLiteral("json-error")
            << QStringLiteral(
                   "^Stopped at line (\\d+): the server refused 50 requests in a row "
                   "\\(200 OK: session expired\\)\\.\n");
    }

    void aLoginThatEndsStopsTheRunWithExactlyTheLinesNotDone() {
        QFETCH(QString, ends);
        QFETCH(QString, stop);
        Start({QStringLiteral("--session-requests"), QString::number(kSession),
               QStringLiteral("--session-ends"), ends});
        LogIn();
        const QString list = Pairs(1, kLines);
        const auto reports = Run(list);
        const qint64 atReport = Arrived();
        QCOMPARE(reports.size(), 1);
        const auto match = QRegularExpression(stop).match(reports[0].text);
        QVERIFY2(match.hasMatch(), qPrintable(reports[0].text));
        // A lost login's next step is to log in again before the lines go.
        if (ends != QLatin1String("json-error"))
            QVERIFY2(reports[0].informativeText.contains(
                         QStringLiteral(" once you have logged in again inside the pane.")),
                     qPrintable(reports[0].informativeText));
        TServerObserver observer(*server_);
        const auto held = observer.Relations();
        QVERIFY(held);
        QCOMPARE(held->size(), kSession);
        // The line named is the first the server did not do: resuming there misses nothing.
        const int line = match.captured(1).toInt();
        QCOMPARE(NotHeld(list, *held).section(u'\n', 0, 0), Pairs(line, line));
        // Keep these lines keeps exactly the lines the server does not hold.
        QCOMPARE(reports[0].detailedText, NotHeld(list, *held));
        // What was out at the end, at most, and 50 refusals in a row.
        QVERIFY2(atReport <= kSession + 256 + 50, qPrintable(QString::number(atReport)));
        NothingArrivesAfter(atReport);
    }

    // Answers that never come: the run ends after the answer timeout, says how many it
    // cancelled, and none of them reaches the server afterwards.
    void answersThatNeverComeAreCancelledAtTheEnd() {
        Start({QStringLiteral("--silent-after"), QStringLiteral("101")});
        LogIn();
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::seconds(3));
        const QString list = Pairs(1, 300);
        const auto reports = Run(list);
        const qint64 atReport = Arrived();
        QCOMPARE(reports.size(), 1);
        const QString& text = reports[0].text;
        const auto match =
            QRegularExpression(QStringLiteral("\n(\\d+)(?: of 300)? pairs got no answer within 3 s "
                                              "and were cancelled: the server may have done "
                                              "them\\.(\n|$)"))
                .match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Those the server holds unanswered are among them; the rest never reached it.
        QVERIFY2(atReport > 100 && match.captured(1).toInt() >= atReport - 100,
                 qPrintable(QStringLiteral("%1 arrived: %2").arg(atReport).arg(text)));
        const auto held = TServerObserver(*server_).Relations();
        QVERIFY(held);
        QCOMPARE(held->size(), 100);
        QCOMPARE(reports[0].detailedText, NotHeld(list, *held));
        NothingArrivesAfter(atReport);
    }

    // Connections that close after the server did the work: the lines go again, every pair
    // ends up done, and the report counts those that may have been done twice.
    void answersCutOffAreSentAgainAndCounted() {
        Start({QStringLiteral("--cut-every"), QStringLiteral("10")});
        LogIn();
        const QString list = Pairs(1, 300);
        QElapsedTimer took;
        took.start();
        TBarTexts bar(*w_->pbFeedback);
        const auto reports = Run(list);
        // Nine answers in ten get through: the bar never says the server cannot be reached.
        QVERIFY2(!bar.Joined().contains(QStringLiteral("cannot be reached")),
                 qPrintable(bar.Joined()));
        const auto held = TServerObserver(*server_).Relations();
        QVERIFY(held);
        QCOMPARE(*held, Expected(1, 300));
        const qint64 arrived = Arrived();
        if (reports.isEmpty()) return;  // the browser itself sent each cut request again
        QCOMPARE(reports.size(), 1);
        const auto match =
            QRegularExpression(
                QStringLiteral(
                    "^(\\d+)(?: of 300)? pairs? (was|were) sent again after a try of (it|theirs) "
                    "got no answer: the server may have done (it|them) twice\\.$"))
                .match(reports[0].text);
        QVERIFY2(match.hasMatch(), qPrintable(reports[0].text));
        QVERIFY2(match.captured(1).toInt() <= arrived - 300, qPrintable(reports[0].text));
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeSessionEndsTest() {
    return std::make_unique<TSessionEndsTest>();
}

#include "SessionEndsTest.moc"
