// Runs through Debian's nginx and its limit_req in front of the development server: the run
// follows the rate, tells it on the bar, and every line is held in the end.
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "FeedbackBar.h"
#include "Nginx.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

// Sends 1000 pairs through a rate-limiting proxy, once for each status the proxy may refuse with.
// A timer samples the feedback bar while Run is busy, and afterwards the test compares the
// reports, the relations held by the server, the sampled text and the number of refusals.
class TNginxTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void aRateLimitIsFollowed_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("nginx's 503") << 503;
        QTest::newRow("429") << 429;
    }

    void aRateLimitIsFollowed() {
        QFETCH(int, status);
        if (TNginx::Program().isEmpty())
            QSKIP("nginx is not installed (scripts/setup installs nginx-light)");
        Open({});
        // A check that fails inside Open returns only from Open, so the test has to stop itself
        // here.
        if (QTest::currentTestFailed()) return;
        TNginx nginx(server_->Url(QStringLiteral("/")), {.rate = 50, .status = status});
        QVERIFY2(nginx.Ready(), "nginx did not start");
        w_->Show();
        Go(nginx.Url(QStringLiteral("/login")));
        LogIn();
        // The bar tells the rate it sends at.
        QString paced;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            // The pace is shown only during the run and the bar ends at 100%, so the last such
            // text is kept.
            const QString format = w_->pbFeedback->format();
            if (format.endsWith(QStringLiteral(" requests a second"))) paced = format;
        });
        sampler.start(20);
        const auto reports = Run(Pairs(1, 1000));
        sampler.stop();
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, 1000)));
        QVERIFY2(paced.startsWith(QStringLiteral("Server busy: sending ")), qPrintable(paced));
        QCOMPARE(w_->pbFeedback->text(), QStringLiteral("100%"));
        // Stopped before the refusals are read, so that the count is final.
        nginx.Stop();
        const int refused = nginx.Refused();
        // A negative count fails too. The limit allows 100 refusals for 1000 lines, one in ten.
        QVERIFY2(refused >= 0 && refused <= 100, qPrintable(QString::number(refused)));
        qInfo("nginx refused %d requests", refused);
    }
};

}  // namespace

std::unique_ptr<QObject> MakeNginxTest() {
    return std::make_unique<TNginxTest>();
}

#include "NginxTest.moc"
