// What a page that answers the user's form says went wrong is said with the page, as the
// announcement a screen reader speaks: the development server's wrong password, and pages of
// the test's own that put their words in an alert, a live region or an element named after
// an error. A page opened otherwise, or one that says nothing of the kind, adds no words.
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include "../window/Announcements.h"
#include "Announcer.h"
#include "PageServer.h"
#include "ServerWindowTest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "fMainOstrane.h"

namespace {

using namespace varnock::testing;

// A login form of the development server's shape that sends itself to `sent`.
QByteArray FormPage(const QString& sent) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><title>Form</title><script src=\"/jquery.js\">"
               "</script></head><body><form method=\"get\" action=\"%1\">"
               "<input id=\"username\" name=\"username\"><input id=\"password\" "
               "name=\"password\" type=\"password\"><button>Send</button></form></body></html>")
        .arg(sent)
        .toUtf8();
}

QByteArray AnswerPage(const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><title>Sent</title></head><body>%1"
               "</body></html>")
        .arg(body)
        .toUtf8();
}

class TPageWordsTest : public TServerWindowTest {
    Q_OBJECT

    TAnnouncer* Announcer() {
        return w_->form.findChild<TAnnouncer*>(QString(), Qt::FindDirectChildrenOnly);
    }

private slots:
    void cleanup() {
        w_.reset();
        server_.reset();
    }

    // answer: the page the form brings, empty for the development server's 401 for a wrong
    // password. said: the announcement, empty for none.
    void formsAnswerIsSaid_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("said");
        QTest::newRow("wrong password")
            << QString()
            << "The server answered 401. Wrong user name or password. Please try again.";
        QTest::newRow("alert") << "<h1>Sent</h1><p class=\"note\">Thank you.</p>"
                                  "<div role=\"alert\">The session has ended. Log in again</div>"
                               << "The session has ended. Log in again.";
        QTest::newRow("live region before an error's class")
            << "<p class=\"errorbox\">Older words</p><p aria-live=\"polite\">Wrong code!</p>"
            << "Wrong code!";
        QTest::newRow("hidden alert, form in an error box")
            << "<div role=\"alert\" hidden>Not shown</div><form class=\"form-error\">"
               "<p>Name</p><input name=\"x\"></form><p id=\"login-error\">  Try\n  again.</p>"
            << "Try again.";
        QTest::newRow("empty live region")
            << "<h1>Sent</h1><div aria-live=\"assertive\"></div>" << QString();
        QTest::newRow("nothing said") << "<h1>Sent</h1><p>All is well.</p>" << QString();
    }

    void formsAnswerIsSaid() {
        QFETCH(QString, answer);
        QFETCH(QString, said);
        Start();
        QString user = TDevServer::kUser;
        if (!answer.isEmpty()) {
            const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
            FixturePages().Serve(QStringLiteral("/sent-") + row, AnswerPage(answer));
            Go(FixturePages()
                   .Serve(QStringLiteral("/form-") + row, FormPage(QStringLiteral("/sent-") + row))
                   .toString());
        }
        TAnnouncements announcements(Announcer());
        QSignalSpy shown(w_->wbOstrane, &TWebBrowser::PageShown);
        LogInOn(w_->wbOstrane, user, QStringLiteral("wrong"));
        QVERIFY(shown.wait(kTimeoutMs));
        QCOMPARE(announcements.said, said.isEmpty() ? QStringList() : QStringList{said});
    }

    // With the focus outside the pane, the words come after the page and its status, before
    // where the focus is.
    void wordsComeWithThePageOutsideThePane() {
        Start();
        TAnnouncements announcements(Announcer());
        QSignalSpy shown(w_->wbOstrane, &TWebBrowser::PageShown);
        w_->mmoList->setFocus();
        PageValue(w_->wbOstrane, QStringLiteral("username.value = 'someone'; password.value = "
                                                "'wrong'; document.forms[0].submit()"));
        QVERIFY(shown.wait(kTimeoutMs));
        QCOMPARE(announcements.said.size(), 1);
        QVERIFY2(announcements.said.first().startsWith(QStringLiteral(
                     "Log in: the server answered 401. Wrong user name or password. Please try "
                     "again. The focus is on ")),
                 qPrintable(announcements.said.first()));
    }

    // The same page opened by its address answers no form of the user's: its words are
    // the page's to read, not news.
    void pageOpenedByAddressAddsNoWords() {
        Start();
        const QUrl page = FixturePages().Serve(
            QStringLiteral("/alert-by-address"),
            AnswerPage(QStringLiteral("<div role=\"alert\">Read only today</div>")));
        TAnnouncements announcements(Announcer());
        QSignalSpy shown(w_->wbOstrane, &TWebBrowser::PageShown);
        w_->edtURL->setText(page.toString());
        QTest::keyClick(w_->edtURL, Qt::Key_Return);
        QVERIFY(shown.wait(kTimeoutMs));
        QCOMPARE(announcements.said.size(), 1);
        QVERIFY2(announcements.said.first().startsWith(QStringLiteral("Sent: page loaded. The "
                                                                      "focus is on ")),
                 qPrintable(announcements.said.first()));
    }
};

}  // namespace

std::unique_ptr<QObject> MakePageWordsTest() {
    return std::make_unique<TPageWordsTest>();
}

#include "PageWordsTest.moc"
