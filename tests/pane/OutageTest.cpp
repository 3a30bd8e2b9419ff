// An outage of the server mid-run: the run probes it rather than floods it, and every line is
// held in the end. What went into the outage is counted from the requests the run had the page
// send, in the page's own order of events, so that a slow machine counts the same.
#include <QTest>

#include "RequestLog.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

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
        Start({QStringLiteral("--outage"), QStringLiteral("400"), QStringLiteral("10")});
        LogIn();
        QVERIFY2(TRequestLog::Install(w_->wbOstrane), "the page has no jQuery");
        const auto reports = Run(Pairs(1, 1000));
        QVERIFY2(reports.isEmpty(), reports.isEmpty() ? "" : qPrintable(reports[0].text));
        QCOMPARE(TServerObserver(*server_).Relations(), std::optional(Expected(1, 1000)));
        const auto requests = TRequestLog::Read(w_->wbOstrane);
        QVERIFY(requests);
        // A refused connection is an answer without a status.
        const auto fault =
            CountFault(*requests, [](const TRequestLog::TRequest& r) { return r.status == 0; });
        QVERIFY2(fault, "no connection was refused: there was no outage");
        // Those under way when the first was refused fail with it; what the run sent after that
        // are its own attempts.
        qInfo("%lld requests refused: %lld under way at the first, %lld sent after it",
              qlonglong(fault->faulted), qlonglong(fault->outstanding), qlonglong(fault->later));
        QVERIFY2(fault->later <= 20, qPrintable(QString::number(fault->later)));
        QVERIFY2(fault->later >= 1, "the run never tried again");
        // Each line went until it was accepted, and not once more.
        const TSendCount sends = CountSends(*requests);
        const QByteArray counts = QStringLiteral("%1 sent for %2 lines, %3 refused")
                                      .arg(sends.sent)
                                      .arg(sends.lines)
                                      .arg(sends.refused)
                                      .toLatin1();
        QVERIFY2(sends.lines == 1000 && sends.eachAcceptedOnce, counts.constData());
        QVERIFY2(sends.refused == fault->faulted, counts.constData());
    }
};

}  // namespace

std::unique_ptr<QObject> MakeOutageTest() {
    return std::make_unique<TOutageTest>();
}

#include "OutageTest.moc"
