// A login that ends by sending each request to a sign-on server on another origin: the browser
// follows the redirect, CORS blocks the answer, and the page sees only a network error. The
// run must still stop at once as a lost login, and a server that is down must not pass for one.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

// Relate requests the login lasts for.
constexpr int kSessionRequests = 100;

// A loopback port that nothing listens on.
quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 0;
    return probe.serverPort();
}

class TSignOnTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
        signOn_.reset();
    }

    void aSignOnElsewhereStopsTheRunAsALostLogin_data() {
        QTest::addColumn<bool>("signOnListens");
        QTest::newRow("a sign-on server on another port") << true;
        // Where the server sends the request tells, not whether anything answers there.
        QTest::newRow("nothing listening at a sign-on host name") << false;
    }
    void aSignOnElsewhereStopsTheRunAsALostLogin() {
        QFETCH(bool, signOnListens);
        QUrl signOnUrl;
        if (signOnListens) {
            signOn_ = std::make_unique<TDevServer>();
            QVERIFY2(!signOn_->LoginUrl().isEmpty(), "the sign-on server did not start");
            signOnUrl = QUrl(signOn_->LoginUrl());
        } else {
            const quint16 port = ClosedPort();
            QVERIFY(port != 0);
            signOnUrl = QUrl(QStringLiteral("http://localhost:%1/sso/login").arg(port));
        }
        Start({QStringLiteral("--session-requests"), QString::number(kSessionRequests),
               QStringLiteral("--session-ends"), QStringLiteral("sso=") + signOnUrl.toString()});
        LogIn();
        const QString list = Pairs(1, 500);
        QElapsedTimer took;
        took.start();
        const auto reports = Run(list);
        // Told by the first answer after the login ended, not after the answer timeout's probes.
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(reports.size(), 1);
        const QString text = reports[0].text;
        const QString host = QStringLiteral("%1:%2").arg(signOnUrl.host()).arg(signOnUrl.port());
        const QRegularExpression first(QStringLiteral("^Stopped at line (\\d+): [^\n]*%1")
                                           .arg(QRegularExpression::escape(host)));
        QVERIFY2(first.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("the server asked for a login again")) ||
                     text.contains(QStringLiteral("sign-on page")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("cannot be reached")), qPrintable(text));
        TServerObserver observer(*server_);
        const auto held = observer.Relations();
        QVERIFY(held);
        QCOMPARE(held->size(), kSessionRequests);
        // The details hand back exactly the lines the server does not hold.
        QCOMPARE(reports[0].detailedText, NotHeld(list, *held));
    }

    // The page asked another origin before the run, and the server then stops listening
    // mid-run: the run knows only network errors, as before.
    void anOutageAfterARequestElsewhereIsStillAnOutage() {
        signOn_ = std::make_unique<TDevServer>();
        QVERIFY2(!signOn_->LoginUrl().isEmpty(), "the sign-on server did not start");
        Start({QStringLiteral("--outage"), QStringLiteral("50"), QStringLiteral("10")});
        LogIn();
        PageValue(w_->wbOstrane, QStringLiteral("window.asked = false; $.get('%1').always("
                                                "function () { window.asked = true; })")
                                     .arg(signOn_->LoginUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(PageValue(w_->wbOstrane, QStringLiteral("window.asked")).toBool(),
                                 kTimeoutMs);
        // Network errors alone for this long stop the run, well within the outage.
        w_->wbOstrane->SetScriptAnswerTimeout(std::chrono::milliseconds(3000));
        const QString list = Pairs(1, 200);
        const auto reports = Run(list);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Stopped at line \\d+: the server cannot be reached\\."))
                     .match(reports[0].text)
                     .hasMatch(),
                 qPrintable(reports[0].text));
        QVERIFY2(!reports[0].text.contains(QUrl(signOn_->LoginUrl()).authority()),
                 qPrintable(reports[0].text));
        // Back after the outage, the server holds what the details do not hand back.
        // An observer of its own each time: one refused once keeps being refused.
        std::optional<TRelations> held;
        QTRY_VERIFY_WITH_TIMEOUT((held = TServerObserver(*server_).Relations()).has_value(),
                                 kTimeoutMs);
        // The 50 before it, and those already on their way when it began.
        QVERIFY2(held->size() >= 50 && held->size() < 200,
                 qPrintable(QString::number(held->size())));
        QCOMPARE(reports[0].detailedText, NotHeld(list, *held));
    }

private:
    std::unique_ptr<TDevServer> signOn_;
};

}  // namespace

std::unique_ptr<QObject> MakeSignOnTest() {
    return std::make_unique<TSignOnTest>();
}

#include "SignOnTest.moc"
