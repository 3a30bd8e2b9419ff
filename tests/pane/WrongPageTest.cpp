// GO on addresses the pane does not open, and Relate on a page the run cannot go through: the
// error box at once, nothing sent, nothing of the user's changed. The real window and pane
// against the development server.
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include "ModeBox.h"
#include "PageServer.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

const QString kList = QStringLiteral("11;12\nnot a pair\n13;14");

class TWrongPageTest : public TServerWindowTest {
    Q_OBJECT

    // The pane goes there by itself, as after a link or a redirect: the box keeps the base.
    void PaneGoesTo(const QUrl& url) {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->wbOstrane->load(url);
        QVERIFY(loaded.wait(kTimeoutMs));
        QVERIFY(loaded.last().first().toBool());
        QCOMPARE(w_->wbOstrane->url(), url);
    }

    // Relate (or Unrelate) on the page shown: exactly the one box, with these words, and the
    // list, the address, the mode, the button and the bar as they were; the server got nothing.
    void ClickIsRefused(bool relate, const QString& text) {
        if (!relate) QTest::mouseClick(w_->cbRelateUnrelate, Qt::LeftButton);
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), relate);
        w_->mmoList->setPlainText(kList);
        const QString base = w_->edtURL->text();
        const QString mode = w_->btnRelate->text();
        const QList<TReport> reports = Run();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].title, QStringLiteral("Error"));
        QCOMPARE(reports[0].icon, QMessageBox::Critical);
        QCOMPARE(reports[0].text, text);
        QCOMPARE(w_->mmoList->toPlainText(), kList);
        QCOMPARE(w_->edtURL->text(), base);
        QCOMPARE(w_->cbRelateUnrelate->isChecked(), relate);
        QVERIFY(w_->cbRelateUnrelate->isEnabled());
        QCOMPARE(w_->btnRelate->text(), mode);
        QVERIFY(w_->btnRelate->isEnabled());
        QVERIFY(w_->BarUntouched());
        TServerObserver observer(*server_);
        QCOMPARE(observer.Stats().value_or(TServerObserver::TStats{-1, -1}).relateRequests, 0);
    }

private slots:
    void init() {
        Start();
        if (QTest::currentTestFailed()) return;
        LogIn();
    }
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    // Read as the browser reads them, these are no http(s) addresses.
    void goRefusesWhatIsNoWebAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("ftp") << "ftp://x";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("script after blanks") << "  JavaScript:alert(1)";
        QTest::newRow("data") << "data:text/html,<p>hi</p>";
    }

    void goRefusesWhatIsNoWebAddress() {
        QFETCH(QString, typed);
        const QUrl shown = w_->wbOstrane->url();
        w_->edtURL->setText(typed);
        QSignalSpy started(w_->wbOstrane->page(), &QWebEnginePage::loadStarted);
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnNavigate, Qt::LeftButton); });
        QVERIFY(report);
        QCOMPARE(report->title, QStringLiteral("Error"));
        QCOMPARE(report->text, QStringLiteral("Varnock opens http and https addresses only."));
        QCOMPARE(w_->edtURL->text(), typed);
        QCOMPARE(started.count(), 0);
        QCOMPARE(w_->wbOstrane->url(), shown);
    }

    // Typed without "://" the browser reads an address as http, whatever the scheme's case.
    void goOpensWebAddresses_data() {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << "http://";
        QTest::newRow("upper case") << "HTTP://";
        QTest::newRow("no scheme") << "";
    }

    void goOpensWebAddresses() {
        QFETCH(QString, scheme);
        const QUrl login(server_->LoginUrl());
        const QString hostAndPort = QStringLiteral("127.0.0.1:%1").arg(login.port());
        const QString typed = scheme + hostAndPort + QStringLiteral("/login");
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        const auto report = w_->ReportDuring([&] {
            w_->edtURL->setText(typed);
            QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        });
        QVERIFY2(!report, report ? qPrintable(report->text) : "");
        QVERIFY(loaded.wait(kTimeoutMs));
        QCOMPARE(w_->wbOstrane->url(), login);
        QCOMPARE(w_->edtURL->text(), scheme.isEmpty() ? server_->Url(QStringLiteral("/")).toString()
                                                      : scheme + hostAndPort + u'/');
    }

    // A sign-on page of another server, or any other site: not where the requests go.
    void relateRefusesAPageOfAnotherOrigin_data() {
        QTest::addColumn<bool>("secondServer");
        QTest::addColumn<bool>("relate");
        QTest::newRow("another server's login page") << true << true;
        QTest::newRow("another server, Unrelate") << true << false;
        QTest::newRow("a page with jQuery elsewhere") << false << true;
    }

    void relateRefusesAPageOfAnotherOrigin() {
        QFETCH(bool, secondServer);
        QFETCH(bool, relate);
        std::unique_ptr<TDevServer> other;
        QUrl elsewhere = FixturePages().Serve(
            QStringLiteral("/elsewhere.html"),
            QByteArrayLiteral("<!DOCTYPE html><script src=\"/jquery.js\"></script><p>elsewhere"));
        if (secondServer) {
            other = std::make_unique<TDevServer>();
            elsewhere = QUrl(other->LoginUrl());
        }
        PaneGoesTo(elsewhere);
        ClickIsRefused(relate,
                       QStringLiteral("The pane shows a page of 127.0.0.1:%1, not of %2: log in "
                                      "there, come back to the server's page and press %3.")
                           .arg(QString::number(elsewhere.port()),
                                server_->Url(QStringLiteral("/")).toString(),
                                relate ? QStringLiteral("Relate") : QStringLiteral("Unrelate")));
    }

    // The server's own page that loads no jQuery, or whose "$" is something else.
    void relateRefusesAPageWithoutJquery_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("relate");
        QTest::newRow("no script") << "" << true;
        QTest::newRow("no script, Unrelate") << "" << false;
        QTest::newRow("another $") << "window.$ = function () {}; 0" << true;
        QTest::newRow("$ is null") << "window.$ = null; 0" << true;
    }

    void relateRefusesAPageWithoutJquery() {
        QFETCH(QString, script);
        QFETCH(bool, relate);
        PaneGoesTo(server_->Url(QStringLiteral("/plain")));
        if (!script.isEmpty()) PageValue(w_->wbOstrane, script);
        ClickIsRefused(relate,
                       QStringLiteral("The page shown has no jQuery: open a page of the "
                                      "Ostrane server and press %1.")
                           .arg(relate ? QStringLiteral("Relate") : QStringLiteral("Unrelate")));
    }

    // Back on the server's page, the same list goes as it always did.
    void relateOnTheServersPageRuns() {
        PaneGoesTo(server_->Url(QStringLiteral("/plain")));
        w_->mmoList->setPlainText(QStringLiteral("11;12\n13;14"));
        QCOMPARE(Run().size(), 1);
        PaneGoesTo(server_->Url(QStringLiteral("/")));
        const QList<TReport> reports = Run();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.value(0).text));
        TServerObserver observer(*server_);
        QCOMPARE(observer.Relations(), std::optional(TRelations{{"11", "12"}, {"13", "14"}}));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(2));
    }
};

}  // namespace

std::unique_ptr<QObject> MakeWrongPageTest() {
    return std::make_unique<TWrongPageTest>();
}

#include "WrongPageTest.moc"
