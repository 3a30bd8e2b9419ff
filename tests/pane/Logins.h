#pragma once

// What the suites of logins beyond the form share (certificates, HTTP authentication, pop-ups):
// a user who answers the questions that come up, and a window and server for each test.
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

#include "BrowserPage.h"
#include "PopupWindow.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace varnock::testing {

inline const QString kCertificateCaption = QStringLiteral("Certificate not trusted");
inline const QString kAuthenticationCaption = QStringLiteral("Authentication required");

// One question as it came up: its caption and all its text.
struct TQuestion {
    QString caption;
    QString text;
    QString defaultButton;
    QStringList buttons;
    QWidget* owner = nullptr;
    bool passwordHidden = false;
};

// Answers the questions that come up, one scripted answer each, from a timer: a question's
// own event loop holds the test's code until it is answered. A question without an answer
// left is cancelled, and counts as unexpected.
class TUser : public QObject {
public:
    using TAnswer = std::function<void(QDialog&)>;

    TUser() {
        connect(&watch_, &QTimer::timeout, this, [this] { Look(); });
        watch_.start(20);
    }

    QList<TQuestion> asked;
    std::deque<TAnswer> answers;
    int unexpected = 0;

    static TAnswer Press(const QString& button) {
        return [button](QDialog& dialog) {
            for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                if (b->text().remove(u'&') == button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            QFAIL(qPrintable(QStringLiteral("no button %1").arg(button)));
        };
    }

    // Types into the user name and the password field and presses "Sign in".
    static TAnswer SignIn(const QString& user, const QString& password) {
        return [user, password](QDialog& dialog) {
            const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
            QCOMPARE(edits.size(), 2);
            QTest::keyClicks(edits[0], user);
            QTest::keyClicks(edits[1], password);
            Press(QStringLiteral("Sign in"))(dialog);
        };
    }

private:
    void Look() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == answering_ || !dialog->isVisible()) return;
        const QString caption = dialog->windowTitle();
        // Varnock's own reports are the window fixture's.
        if (caption == QStringLiteral("Error") || caption == QStringLiteral("Bulk Relate")) return;
        TQuestion question;
        question.caption = caption;
        question.owner = dialog->parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            question.text = box->text() + u'\n' + box->informativeText();
            if (box->defaultButton()) question.defaultButton = box->defaultButton()->text();
        } else {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                question.text += label->text() + u'\n';
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            question.passwordHidden = edits.size() == 2 &&
                                      edits[0]->echoMode() == QLineEdit::Normal &&
                                      edits[1]->echoMode() == QLineEdit::Password;
        }
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            question.buttons << b->text().remove(u'&');
        asked << question;
        answering_ = dialog;
        if (answers.empty()) {
            ++unexpected;
            dialog->reject();
            return;
        }
        const TAnswer answer = answers.front();
        answers.pop_front();
        answer(*dialog);
    }

    QTimer watch_;
    QPointer<QDialog> answering_;
};

// A server, a window as a new start of Varnock makes it, and a user to answer for each test.
class TLoginsTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TDevServer> server_;
    std::unique_ptr<TWindow> w_;
    std::unique_ptr<TUser> user_;

    void Start(const QStringList& serverArguments) {
        server_ = std::make_unique<TDevServer>(serverArguments);
        QVERIFY2(!server_->LoginUrl().isEmpty(), "the development server did not start");
        NewWindow();
    }

    // A window as a new start of Varnock makes it: a new pane on a new profile.
    void NewWindow() {
        w_.reset();
        w_ = std::make_unique<TWindow>();
        w_->questions << kCertificateCaption;
        QVERIFY(w_->Complete());
        w_->Show();
        user_ = std::make_unique<TUser>();
    }

    // GO on the address; true when the page it started loaded.
    bool Go(const QString& address) {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->edtURL->setText(address);
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        return loaded.wait(kTimeoutMs) && loaded.last().first().toBool();
    }

    QString PaneText() {
        return PageValue(w_->wbOstrane,
                         QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString();
    }

    void LogInInThePane() {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        LogInOn(w_->wbOstrane, TDevServer::kUser, server_->Password());
        QVERIFY(loaded.wait(kTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->url().path(), QStringLiteral("/"), kTimeoutMs);
    }

    // A run of two pairs that the server accepts: no report, both relations there.
    void RunIsAccepted() {
        TServerObserver observer(*server_);
        w_->mmoList->setPlainText(QStringLiteral("11;12\n13;14"));
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnRelate, Qt::LeftButton); });
        QVERIFY2(!report, report ? qPrintable(report->text + u'\n' + report->informativeText) : "");
        QCOMPARE(observer.Relations(), std::optional(TRelations{{"11", "12"}, {"13", "14"}}));
    }

    void cleanup() {
        if (user_) QCOMPARE(user_->unexpected, 0);
        user_.reset();
        w_.reset();
        server_.reset();
    }
};

}  // namespace varnock::testing
