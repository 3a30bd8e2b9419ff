// Runs through Debian's nginx and its limit_req in front of the development server, and
// through an outage of the server: the run follows the rate, probes the outage, and every line
// is held in the end.
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
        nginx.Stop();
        const int refused = nginx.Refused();
        QVERIFY2(refused >= 0 && refused <= 100, qPrintable(QString::number(refused)));
        qInfo("nginx refused %d requests", refused);
    }
};

// tcpdump on loopback, writing the connection attempts to `port` and the server's refusals.
class TCapture {
public:
    explicit TCapture(quint16 port) {
        process_.setStandardOutputFile(dir_.path() + QStringLiteral("/capture.txt"));
        process_.start(Program(),
                       {QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-n"),
                        QStringLiteral("-l"), QStringLiteral("-tt"),
                        QStringLiteral("tcp port %1 and ((tcp[tcpflags] & (tcp-syn|tcp-ack)) == "
                                       "tcp-syn or (tcp[tcpflags] & tcp-rst) != 0)")
                            .arg(port)});
    }
    ~TCapture() { Stop(); }
    static QString Program() {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("tcpdump"));
        if (!found.isEmpty()) return found;
        return QStandardPaths::findExecutable(
            QStringLiteral("tcpdump"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }
    // Waits until it listens.
    bool Ready() {
        if (!process_.waitForStarted(kTimeoutMs)) return false;
        QByteArray said;
        (void)QTest::qWaitFor(
            [&] {
                said += process_.readAllStandardError();
                return said.contains("listening on") || process_.state() != QProcess::Running;
            },
            kTimeoutMs);
        return said.contains("listening on");
    }
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(kTimeoutMs);
    }
    // The times of the refused connection attempts: the server's resets of a SYN.
    QList<double> Refusals(quint16 port) {
        QFile text(dir_.path() + QStringLiteral("/capture.txt"));
        QList<double> times;
        if (!text.open(QIODevice::ReadOnly)) return times;
        const QByteArray from = "127.0.0.1." + QByteArray::number(port) + " >";
        for (const QByteArray& line : text.readAll().split('\n'))
            if (line.contains(from) && line.contains("Flags [R.]"))
                times.append(line.left(line.indexOf(' ')).toDouble());
        return times;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

class TOutageTest : public TServerWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    // The server stops listening for 10 s mid-run: the run probes it, not floods it, and every
    // line is held in the end.
    void anOutageIsProbed() {
        if (TCapture::Program().isEmpty())
            QSKIP("tcpdump is not installed (scripts/setup installs it)");
        Start({QStringLiteral("--outage"), QStringLiteral("400"), QStringLiteral("10")});
        LogIn();
        const quint16 port = quint16(server_->Url(QStringLiteral("/")).port());
        TCapture capture(port);
        // Capturing needs root or CAP_NET_RAW.
        if (!capture.Ready()) QSKIP("tcpdump cannot capture on the loopback interface here");
        const auto reports = Run(Pairs(1, 1000));
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, 1000)));
        capture.Stop();
        const QList<double> refused = capture.Refusals(port);
        QVERIFY2(!refused.isEmpty(), "no connection was refused: there was no outage");
        // The requests outstanding when it began fail within moments; what comes later are
        // the run's own attempts, the browser's retries of them included.
        const qsizetype later = std::count_if(refused.begin(), refused.end(),
                                              [&](double t) { return t > refused.first() + 0.5; });
        qInfo("%lld connection attempts refused, %lld of them after the first half second",
              qlonglong(refused.size()), qlonglong(later));
        QVERIFY2(later <= 20, qPrintable(QString::number(later)));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeNginxTest() {
    return std::make_unique<TNginxTest>();
}

std::unique_ptr<QObject> MakeOutageTest() {
    return std::make_unique<TOutageTest>();
}

#include "PacingTest.moc"
