// A server that asks for HTTP authentication before every page: the pane's sign-in box, a wrong
// password, Cancel. The real window and pane against the development server.
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <deque>
#include <functional>

#include "Logins.h"
#include "Suites.h"

namespace {

using namespace varnock::testing;

class THttpAuthTest : public TLoginsTest {
    Q_OBJECT

private slots:
    void init() { Start({QStringLiteral("--basic-auth")}); }
    void cleanup() { TLoginsTest::cleanup(); }

    void wrongPasswordAsksAgainThenTheRightOneLoads() {
        user_->answers.push_back(TUser::SignIn(TDevServer::kUser, QStringLiteral("wrong")));
        user_->answers.push_back(TUser::SignIn(TDevServer::kUser, server_->Password()));
        QVERIFY(Go(server_->LoginUrl()));
        QCOMPARE(user_->asked.size(), 2);
        const QString port = QString::number(QUrl(server_->LoginUrl()).port());
        for (const TQuestion& question : user_->asked) {
            QCOMPARE(question.caption, kAuthenticationCaption);
            QCOMPARE(question.owner, &w_->form);
            QVERIFY(question.passwordHidden);
            QVERIFY2(
                question.text.contains(
                    QStringLiteral("127.0.0.1:%1 asks for a user name and password for \"Ostrane "
                                   "development server\".")
                        .arg(port)),
                qPrintable(question.text));
            QVERIFY(!question.text.contains(server_->Password()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        LogInInThePane();
        RunIsAccepted();
    }

    // The account in the address signs in without a question; the box keeps the base without
    // it, and the run on that base goes with the login the pane keeps for the server.
    void accountInTheAddressSignsInAndLeavesTheBox() {
        QUrl login(server_->LoginUrl());
        login.setUserName(TDevServer::kUser);
        login.setPassword(server_->Password());
        QVERIFY(Go(login.toString()));
        QCOMPARE(user_->asked.size(), 0);
        const QString base = server_->Url(QStringLiteral("/")).toString();
        QCOMPARE(w_->edtURL->text(), base);
        QVERIFY(!w_->edtURL->text().contains(server_->Password()));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        LogInInThePane();
        RunIsAccepted();
        QCOMPARE(w_->edtURL->text(), base);
    }

    void cancelLeavesTheServersAnswer() {
        user_->answers.push_back(TUser::Press(QStringLiteral("Cancel")));
        Go(server_->LoginUrl());
        QCOMPARE(user_->asked.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(PaneText().trimmed(), QStringLiteral("Authentication required."),
                                  kTimeoutMs);
    }
};

}  // namespace

std::unique_ptr<QObject> MakeHttpAuthTest() {
    return std::make_unique<THttpAuthTest>();
}

#include "HttpAuthTest.moc"
