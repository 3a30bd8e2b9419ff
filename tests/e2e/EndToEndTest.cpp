// One bulk run the whole way: the real window, the real browser pane, the development server
// over HTTP with the real jQuery.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <optional>

#include "FeedbackBar.h"
#include "ModeBox.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

class TEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TDevServer> server_;
    std::unique_ptr<TWindow> w_;

    // Types the address and presses GO, as a user does; waits for the page.
    void Go(const QString& address) {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->edtURL->clear();
        QTest::keyClicks(w_->edtURL, address);
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        QVERIFY(loaded.wait(kTimeoutMs));
        QVERIFY(loaded.last().first().toBool());
    }

    void TypeIntoField(const QString& id, const QString& text) {
        PageValue(w_->wbOstrane, QStringLiteral("document.getElementById('%1').focus()").arg(id));
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("document.activeElement.id")).toString(), id,
            kTimeoutMs);
        QTest::keyClicks(w_->wbOstrane->focusProxy(), text);
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("document.getElementById('%1').value").arg(id))
                .toString(),
            text, kTimeoutMs);
    }

    // Logs in inside the pane: types name and password into the form and presses Enter.
    void LogIn() {
        QTRY_VERIFY_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("!!document.getElementById('password')"))
                .toBool(),
            kTimeoutMs);
        w_->wbOstrane->setFocus();
        TypeIntoField(QStringLiteral("username"), TDevServer::kUser);
        TypeIntoField(QStringLiteral("password"), server_->Password());
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        QTest::keyClick(w_->wbOstrane->focusProxy(), Qt::Key_Return);
        QVERIFY(loaded.wait(kTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(w_->wbOstrane->url().path() == QStringLiteral("/"), kTimeoutMs);
    }

    void Paste(const QString& text) {
        w_->mmoList->clear();
        QApplication::clipboard()->setText(text);
        w_->mmoList->setFocus();
        w_->mmoList->paste();
    }

    // The run's report, if it gives one.
    std::optional<TReport> Run() {
        return w_->ReportDuring([&] { QTest::mouseClick(w_->btnRelate, Qt::LeftButton); });
    }

private slots:
    void init() {
        // Keys of every kind must reach the server exactly as typed.
        server_ = std::make_unique<TDevServer>(QStringList{QStringLiteral("--any-key")});
        QVERIFY2(server_->LoginUrl().startsWith(QStringLiteral("http://127.0.0.1:")),
                 qPrintable(server_->LoginUrl()));
        w_ = std::make_unique<TWindow>();
        QVERIFY(w_->Complete());
        w_->Show();
    }

    void cleanup() {
        w_.reset();
        server_.reset();
    }

    void relateThenUnrelate() {
        TServerObserver observer(*server_);
        QCOMPARE(observer.Relations(), TRelations{});

        Go(server_->LoginUrl());
        QCOMPARE(w_->edtURL->text(), server_->Url(QStringLiteral("/")).toString());
        QVERIFY(w_->btnRelate->isEnabled());
        LogIn();

        Paste(
            QString::fromUtf8("847;2582\r\n"
                              "1\t2\r\n"
                              "3,4\r\n"
                              "5 6\r\n"
                              "\r\n"
                              "junk\r\n"
                              "1;2;3\r\n"
                              "a&b;c#d\r\n"
                              "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC+%\r\n"
                              " 9;10\r\n"
                              "x/y?z;\"'\r\n"));
        QCOMPARE(w_->mmoList->document()->blockCount(), 12);

        const auto report = Run();
        QVERIFY(report);
        QCOMPARE(report->title, QStringLiteral("Bulk Relate"));
        QCOMPARE(report->icon, QMessageBox::Warning);
        QCOMPARE(report->text,
                 QStringLiteral("3 lines were skipped: not one term ID and one attribute ID."));
        QCOMPARE(report->informativeText,
                 QStringLiteral("Keep these lines keeps the 3 lines skipped, to mend them. OK "
                                "leaves the list as it is. Show Details lists the 3 lines."));
        QCOMPARE(report->detailedText, QStringLiteral("junk\n1;2;3\n 9;10"));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(12));
        const TRelations expected{
            {"1", "2"},
            {"3", "4"},
            {"5", "6"},
            {"847", "2582"},
            {"a&b", "c#d"},
            {"x/y?z", "\"'"},
            {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), QString::fromUtf8("\xE2\x82\xAC+%")}};
        TRelations sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        // The run ends once the server has answered: no waiting after it.
        QCOMPARE(observer.Relations(), std::optional(sorted));

        QTest::mouseClick(w_->cbRelateUnrelate, Qt::LeftButton);
        QCOMPARE(w_->btnRelate->text(), QStringLiteral("Unrelate"));
        QCOMPARE(Run()->text,
                 QStringLiteral("3 lines were skipped: not one term ID and one attribute ID."));
        QCOMPARE(observer.Relations(), std::optional(TRelations{}));
    }

    // Typed without "http://", as the browser accepts it: the requests still reach the server.
    void addressWithoutScheme_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << "127.0.0.1";
        QTest::newRow("localhost") << "localhost";
    }

    void addressWithoutScheme() {
        QFETCH(QString, host);
        const QUrl login(server_->LoginUrl());
        const QString hostAndPort = QStringLiteral("%1:%2").arg(host).arg(login.port());
        TServerObserver observer(*server_);

        Go(hostAndPort + QStringLiteral("/login"));
        QCOMPARE(w_->edtURL->text(), QStringLiteral("http://%1/").arg(hostAndPort));
        LogIn();
        Paste(QStringLiteral("1;2\n3;4"));
        const auto report = Run();
        QVERIFY2(!report, report ? qPrintable(report->text + u'\n' + report->informativeText) : "");
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(2));
        QCOMPARE(observer.Relations(), std::optional(TRelations{{"1", "2"}, {"3", "4"}}));
    }

    void withoutLoginNothingIsRelated() {
        TServerObserver observer(*server_);
        Go(server_->LoginUrl());
        Paste(QStringLiteral("1;2\n3;4\nx"));
        const auto report = Run();
        QVERIFY(report);
        QCOMPARE(report->text,
                 QStringLiteral("Stopped at line 1: the server asked for a login again (401 "
                                "Unauthorized).\n"
                                "2 of 2 pairs were not accepted by the server.\n"
                                "1 line was skipped: not one term ID and one attribute ID."));
        QCOMPARE(report->informativeText,
                 QStringLiteral("Keep these lines keeps the 3 lines not done, to mend the "
                                "skipped ones and send them with Relate once you have logged in "
                                "again inside the pane. OK leaves the list as it is. Show "
                                "Details lists the 3 lines."));
        QCOMPARE(report->detailedText, QStringLiteral("1;2\n3;4\nx"));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(3));
        QCOMPARE(w_->pbFeedback->Max(), varnock::TLineCount(3));
        QCOMPARE(observer.Relations(), std::optional(TRelations{}));
        QCOMPARE(PageValue(w_->wbOstrane, QStringLiteral("document.cookie")).toString(), QString());
    }

    // Said before the run starts, in the user's words: nothing is sent, the bar keeps what
    // it had.
    void pageWithoutJQueryStartsNoRun() {
        Go(server_->Url(QStringLiteral("/plain")).toString());
        Paste(QStringLiteral("junk\n1;2\n3;4"));
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnRelate, Qt::LeftButton); });
        QVERIFY(report);
        QCOMPARE(report->text, QStringLiteral("The page shown has no jQuery: open a page of the "
                                              "Ostrane server and press Relate."));
        QCOMPARE(w_->pbFeedback->Value(), varnock::TLineCount(0));
        QCOMPARE(w_->mmoList->toPlainText(), QStringLiteral("junk\n1;2\n3;4"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    PrepareTestBrowserEngine();
    QApplication app(argc, argv);
    TEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EndToEndTest.moc"
