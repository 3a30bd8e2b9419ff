// Servers that want more than the login form: an untrusted certificate, HTTP authentication,
// a sign-in in a pop-up. The real window and pane against the development server; every
// question is answered the way a user does, by the buttons and fields of the box shown.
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
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

namespace {

using namespace varnock::testing;

// Drives a real window through what can interrupt a page load, and compares what came up with what
// was expected. A test queues its answers and calls Go, which presses the button and waits for the
// load. While a dialog's event loop holds the test, the timer in TUser finds the dialog, records
// it as a TQuestion and runs the next queued answer. Answers must therefore be queued before the
// step that raises the question. TLoginsTest holds the server, window and user that a test and its
// helpers share; the derived suites build them in init and drop them in cleanup.
const QString kCertificateCaption = QStringLiteral("Certificate not trusted");
const QString kAuthenticationCaption = QStringLiteral("Authentication required");

// One question as it came up: its caption and all its text.
struct TQuestion {
    QString caption;
    QString text;
    QString defaultButton;
    QStringList buttons;
    // Kept only to be compared with the address of the window's form; nothing here reads through
    // it, so it may outlive the widget.
    QWidget* owner = nullptr;
    // Stays false for a message box, and for a dialog that doesn't have exactly two line edits.
    bool passwordHidden = false;
};

// Answers the questions that come up, one scripted answer each, from a timer: a question's
// own event loop holds the test's code until it is answered. A question without an answer
// left is cancelled, and counts as unexpected.
class TUser : public QObject {
public:
    using TAnswer = std::function<void(QDialog&)>;

    TUser() {
        // The timer also fires inside the nested event loop of a dialog, which is what lets an
        // answer be given while the test's own code is blocked.
        connect(&watch_, &QTimer::timeout, this, [this] { Look(); });
        watch_.start(20);
    }

    // Grows for as long as this user lives, so the tests compare running totals: 1 after the first
    // question, 2 after the second. A new user starts from 0 again.
    QList<TQuestion> asked;
    std::deque<TAnswer> answers;
    int unexpected = 0;

    static TAnswer Press(const QString& button) {
        // The button's name is captured by value because the answer runs later, from the timer,
        // when the caller's argument may be gone.
        return [button](QDialog& dialog) {
            for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                // The mnemonic mark is removed before the comparison, so a button labelled
                // "&Continue" matches "Continue".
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
            // Returns from the lambda before the two indexes below could run past the end of a
            // shorter list. The user name is expected first and the password second.
            QCOMPARE(edits.size(), 2);
            QTest::keyClicks(edits[0], user);
            QTest::keyClicks(edits[1], password);
            Press(QStringLiteral("Sign in"))(dialog);
        };
    }

private:
    // Handles at most one dialog per tick. The order of its steps matters: record the question,
    // mark the dialog as being answered, take the answer off the queue, and only then run it.
    void Look() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The same dialog can still be up on later ticks, even while its answer is running, and
        // must not use up a second answer. One that isn't visible yet is left for a later tick.
        if (!dialog || dialog == answering_ || !dialog->isVisible()) return;
        const QString caption = dialog->windowTitle();
        // Varnock's own reports are the window fixture's.
        if (caption == QStringLiteral("Error") || caption == QStringLiteral("Bulk Relate")) return;
        TQuestion question;
        question.caption = caption;
        question.owner = dialog->parentWidget();
        // A message box gives its texts directly, joined by a line break. Other dialogs have no
        // such accessors, so their text is gathered from their labels.
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            question.text = box->text() + u'\n' + box->informativeText();
            if (box->defaultButton()) question.defaultButton = box->defaultButton()->text();
        } else {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                question.text += label->text() + u'\n';
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            // True only when the first field shows what is typed and the second masks it, so
            // swapped or unmasked fields leave it false.
            question.passwordHidden = edits.size() == 2 &&
                                      edits[0]->echoMode() == QLineEdit::Normal &&
                                      edits[1]->echoMode() == QLineEdit::Password;
        }
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            question.buttons << b->text().remove(u'&');
        // The texts are copied before the answer runs, since the tests read them after the dialog
        // has closed.
        asked << question;
        // Set before the answer because simulated clicks and keys process events, and the timer
        // may call Look again in the middle of them.
        answering_ = dialog;
        if (answers.empty()) {
            ++unexpected;
            // Without this the dialog's event loop would hold the test for good. The count lets
            // cleanup fail the test even if everything else in it passed.
            dialog->reject();
            return;
        }
        // Copied, not referenced: pop_front destroys the element. Removing it before the call also
        // means that a question raised while this answer runs gets the next one.
        const TAnswer answer = answers.front();
        answers.pop_front();
        answer(*dialog);
    }

    QTimer watch_;
    // A QPointer turns null when the dialog is deleted, so a later dialog that happens to get the
    // same address isn't taken for one already answered.
    QPointer<QDialog> answering_;
};

// A self-signed certificate for 127.0.0.1, made with openssl for this run.
struct TCertificate {
    // Must stay the first member, because the initializers of the two paths below use it and
    // members are initialized in order of declaration. The directory and the files in it go when
    // this object does.
    QTemporaryDir dir;
    QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));

    bool Make() {
        // The key is written without a passphrase. Only exit code 0 counts as success; a program
        // that can't be started gives a negative value, so a missing openssl also returns false.
        // The angle brackets in the subject let the test see that the question carries them
        // literally.
        return QProcess::execute(
                   QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1/O=Varnock <test>"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                    QStringLiteral("-out"), cert}) == 0;
    }
    QString Fingerprint() const {
        const auto certificates = QSslCertificate::fromPath(cert);
        // Empty when the file holds no readable certificate. Otherwise 32 digest bytes become 64
        // upper-case hex digits in pairs parted by colons, 95 characters in all.
        return certificates.isEmpty() ? QString()
                                      : QString::fromLatin1(certificates.first()
                                                                .digest(QCryptographicHash::Sha256)
                                                                .toHex(':')
                                                                .toUpper());
    }
};

// Base of the suites below. Its cleanup is a plain method and not a slot, so Qt Test doesn't run
// it by itself: each suite declares its own cleanup slot and calls this one from it.
class TLoginsTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TDevServer> server_;
    std::unique_ptr<TWindow> w_;
    std::unique_ptr<TUser> user_;

    void Start(const QStringList& serverArguments) {
        server_ = std::make_unique<TDevServer>(serverArguments);
        // A failed check returns only from Start, which leaves the window and the user unmade.
        QVERIFY2(!server_->LoginUrl().isEmpty(), "the development server did not start");
        NewWindow();
    }

    // A window as a new start of Varnock makes it: a new pane on a new profile.
    void NewWindow() {
        // Destroyed first, so that the old window and its profile are gone before the new ones are
        // made. The assignment alone would build the second window while the first still existed.
        w_.reset();
        w_ = std::make_unique<TWindow>();
        w_->questions << kCertificateCaption;
        QVERIFY(w_->Complete());
        w_->Show();
        // A fresh user has an empty queue and an empty record, so counts of questions begin at 0
        // for each window.
        user_ = std::make_unique<TUser>();
    }

    // GO on the address; true when the page it started loaded.
    bool Go(const QString& address) {
        // The spy must exist before the click, or a load that ends early would be missed.
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        w_->edtURL->setText(address);
        QTest::mouseClick(w_->btnNavigate, Qt::LeftButton);
        // The signal's argument tells whether the load succeeded, and the latest one counts if
        // several arrived. False therefore means a failed load or none that ended within the
        // timeout.
        return loaded.wait(kTimeoutMs) && loaded.last().first().toBool();
    }

    QString PaneText() {
        // A document without a body gives an empty string here instead of a script error, so
        // callers can poll while a page is still loading.
        return PageValue(w_->wbOstrane,
                         QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString();
    }

    void LogInInThePane() {
        QSignalSpy loaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        LogInOn(w_->wbOstrane, TDevServer::kUser, server_->Password());
        QVERIFY(loaded.wait(kTimeoutMs));
        // A finished load alone doesn't show that the login was accepted; the pane ending up at
        // the root path does. It is polled because the address may change after the first load.
        QTRY_COMPARE_WITH_TIMEOUT(w_->wbOstrane->url().path(), QStringLiteral("/"), kTimeoutMs);
    }

    // A run of two pairs that the server accepts: no report, both relations there.
    void RunIsAccepted() {
        TServerObserver observer(*server_);
        w_->mmoList->setPlainText(QStringLiteral("11;12\n13;14"));
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnRelate, Qt::LeftButton); });
        // The message reads the report only if there is one, since the optional is empty in the
        // case that passes.
        QVERIFY2(!report, report ? qPrintable(report->text + u'\n' + report->informativeText) : "");
        QCOMPARE(observer.Relations(), std::optional(TRelations{{"11", "12"}, {"13", "14"}}));
    }

    void cleanup() {
        // The user is null if Start stopped early. The check comes before the resets because they
        // discard the count.
        if (user_) QCOMPARE(user_->unexpected, 0);
        user_.reset();
        // The window goes before the server, so its page never outlives the server it talks to.
        w_.reset();
        server_.reset();
    }
};

class TCertificatesTest : public TLoginsTest {
    Q_OBJECT

    TCertificate certificate_;

private slots:
    // Runs once for the suite: the tests share one certificate, while init gives each its own
    // server, window and user.
    void initTestCase() { QVERIFY2(certificate_.Make(), "openssl could not make a certificate"); }
    void init() { Start({QStringLiteral("--tls"), certificate_.cert, certificate_.key}); }
    void cleanup() { TLoginsTest::cleanup(); }

    // The total of questions traces the rule: 1 after Cancel, 2 after Continue, still 2 after the
    // second GO, and 1 again for the new window's own user. The server and its certificate stay
    // the same throughout, so only the new window can explain the last question.
    void askedOnceUntilVarnockEnds() {
        const QString login = server_->LoginUrl();
        QVERIFY(login.startsWith(QStringLiteral("https://127.0.0.1:")));

        // Cancel: the browser's error stays, and with it the button's state.
        user_->answers.push_back(TUser::Press(QStringLiteral("Cancel")));
        QVERIFY(!Go(login));
        QCOMPARE(user_->asked.size(), 1);
        const TQuestion question = user_->asked.first();
        QCOMPARE(question.caption, kCertificateCaption);
        QCOMPARE(question.owner, &w_->form);
        QCOMPARE(question.buttons,
                 (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
        // Pressing Enter without reading must refuse the certificate, not accept it.
        QCOMPARE(question.defaultButton, QStringLiteral("Cancel"));
        for (const QString& part :
             {QStringLiteral("The certificate of 127.0.0.1 is not trusted."),
              QStringLiteral("The server's certificate is not signed by an authority that this "
                             "system trusts."),
              QStringLiteral("Subject: CN=127.0.0.1, O=Varnock <test>"),
              QStringLiteral("Issuer: CN=127.0.0.1, O=Varnock <test>"),
              QStringLiteral("Valid from: "), QStringLiteral("Valid until: "),
              QStringLiteral("SHA-256 fingerprint: ") + certificate_.Fingerprint()})
            QVERIFY2(question.text.contains(part), qPrintable(question.text));
        // Needed beside the loop above: with an empty fingerprint, the part searched for would be
        // just its label, and the check would pass without comparing a digest.
        QVERIFY(!certificate_.Fingerprint().isEmpty());
        QVERIFY(!w_->btnRelate->isEnabled());
        QVERIFY(!PageValue(w_->wbOstrane, QStringLiteral("!!document.getElementById('password')"))
                     .toBool());

        // Continue: the login page, a login and a run.
        user_->answers.push_back(TUser::Press(QStringLiteral("Continue")));
        QVERIFY(Go(login));
        QCOMPARE(user_->asked.size(), 2);
        // Polled, as the button may be enabled a little after the load has finished.
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        LogInInThePane();
        RunIsAccepted();

        // A second GO: the user has answered for this certificate.
        QVERIFY(Go(login));
        // No answer is queued for this GO, so a question here would be cancelled, and would raise
        // both this total and the unexpected count.
        QCOMPARE(user_->asked.size(), 2);

        // A new start knows nothing of it.
        NewWindow();
        user_->answers.push_back(TUser::Press(QStringLiteral("Cancel")));
        QVERIFY(!Go(login));
        QCOMPARE(user_->asked.size(), 1);
        QCOMPARE(user_->asked.first().caption, kCertificateCaption);
    }

    // A request of a page to a server with an untrusted certificate is not the user's to
    // judge: it fails, and nothing is asked.
    void aPagesRequestIsRefusedWithoutAQuestion() {
        // A second server without TLS supplies the page, so the untrusted certificate is met only
        // by the page's own request and not by loading it.
        TDevServer plain{QStringList{}};
        QVERIFY(Go(plain.LoginUrl()));
        // The result starts as null so that the poll below can tell "not finished" from status 0,
        // which jQuery reports for a request that got no HTTP response. The trailing 0 makes the
        // script's own value a plain number.
        PageValue(w_->wbOstrane, QStringLiteral("window.done = null; $.ajax({url: '%1'}).always("
                                                "function (x) { window.done = x.status; }); 0")
                                     .arg(server_->LoginUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(PageValue(w_->wbOstrane, QStringLiteral("window.done")),
                                  QVariant(0), kTimeoutMs);
        // Checked after the request has ended; any earlier, a question might simply not have come
        // up yet.
        QCOMPARE(user_->asked.size(), 0);
    }

    // During a run nobody could answer: a request that meets an untrusted certificate is
    // refused with the browser's reason, is not sent again, and nothing is asked.
    void aRunsRequestIsRefusedWithoutAQuestion() {
        TDevServer plain{QStringList{}};
        QVERIFY(Go(plain.LoginUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        // The address changes without a GO: the pane stays on the plain server's page, which
        // enabled the button, while the run's requests go to the server with the untrusted
        // certificate.
        w_->edtURL->setText(server_->Url(QStringLiteral("/")).toString());
        w_->mmoList->setPlainText(QStringLiteral("1;2\n3;4"));
        const auto report =
            w_->ReportDuring([&] { QTest::mouseClick(w_->btnRelate, Qt::LeftButton); });
        QVERIFY(report);
        QCOMPARE(report->text, QStringLiteral("2 of 2 requests were not accepted by the server."));
        // Each line is reported with its number and its pair, so the reason appears once per line
        // even though it is the same for both.
        QCOMPARE(report->informativeText,
                 QStringLiteral("Line 1 (1;2): The server's certificate is not signed by an "
                                "authority that this system trusts.\n"
                                "Line 2 (3;4): The server's certificate is not signed by an "
                                "authority that this system trusts."));
        QCOMPARE(user_->asked.size(), 0);
    }

    // Escape is Cancel, as the default is.
    void escapeCancels() {
        // The key goes to the dialog itself and not to a button, so this takes the dialog's own
        // way of closing on Escape.
        user_->answers.push_back([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QVERIFY(!Go(server_->LoginUrl()));
        QCOMPARE(user_->asked.size(), 1);
        QVERIFY(!w_->btnRelate->isEnabled());
    }
};

class THttpAuthTest : public TLoginsTest {
    Q_OBJECT

private slots:
    void init() { Start({QStringLiteral("--basic-auth")}); }
    void cleanup() { TLoginsTest::cleanup(); }

    void wrongPasswordAsksAgainThenTheRightOneLoads() {
        // Both answers serve a single GO: the server refuses the first sign-in, the question
        // returns, and the load ends only after the second.
        user_->answers.push_back(TUser::SignIn(TDevServer::kUser, QStringLiteral("wrong")));
        user_->answers.push_back(TUser::SignIn(TDevServer::kUser, server_->Password()));
        QVERIFY(Go(server_->LoginUrl()));
        QCOMPARE(user_->asked.size(), 2);
        // The port is taken from the running server's address because the question has to name
        // host and port together.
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
            // The recorded text comes from the labels alone, so this shows that no label repeats
            // the password, not even in the question that follows a refused one.
            QVERIFY(!question.text.contains(server_->Password()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        // HTTP authentication only opens the way to the page; the login form still has to be
        // filled in before a run.
        LogInInThePane();
        RunIsAccepted();
    }

    void cancelLeavesTheServersAnswer() {
        user_->answers.push_back(TUser::Press(QStringLiteral("Cancel")));
        // The result is ignored because the test is about the body that the server sent with its
        // refusal, checked below.
        Go(server_->LoginUrl());
        QCOMPARE(user_->asked.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(PaneText().trimmed(), QStringLiteral("Authentication required."),
                                  kTimeoutMs);
    }
};

class TPopupsTest : public TLoginsTest {
    Q_OBJECT

    QList<TPopupWindow*> Popups() const {
        // The pop-ups are windows of their own and yet direct children of the pane's view. This
        // parentage is what the tests count them by.
        return w_->wbOstrane->findChildren<TPopupWindow*>(Qt::FindDirectChildrenOnly);
    }

    // Presses the page's element with the keyboard, which the page takes as the user's act.
    void Activate(const QString& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The view needs the keyboard focus first, then the element inside the page. Script focus
        // is confirmed before the key is sent, as Return would otherwise go to whatever had it.
        w_->wbOstrane->setFocus();
        PageValue(w_->wbOstrane, QStringLiteral("document.getElementById('%1').focus()").arg(id));
        QTRY_COMPARE_WITH_TIMEOUT(
            PageValue(w_->wbOstrane, QStringLiteral("document.activeElement.id")).toString(), id,
            kTimeoutMs);
        // Web engine input is received by the view's focus proxy, not by the view itself. With
        // Control held, Return on a link asks for a background tab.
        QTest::keyClick(w_->wbOstrane->focusProxy(), Qt::Key_Return, modifiers);
    }

private slots:
    void init() { Start({}); }
    void cleanup() {
        // Comes before the base cleanup, which destroys the user and its record.
        QCOMPARE(user_->asked.size(), 0);
        TLoginsTest::cleanup();
    }

    void signInInAPopupThenRun() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        QVERIFY(PaneText().contains(QStringLiteral("Sign in")));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        // The pop-up deletes itself once it has closed, and this pointer turning null is how the
        // test notices.
        QPointer<TPopupWindow> popup = Popups().first();
        QVERIFY(popup->isWindow());
        QVERIFY(popup->isVisible());
        const QString address = server_->Url(QStringLiteral("/login?popup=1")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(), address, kTimeoutMs);
        // It must be smaller than the main window in at least one direction; the other may be
        // equal or larger.
        QVERIFY(popup->width() < w_->form.width() || popup->height() < w_->form.height());

        // The pane's profile, which keeps everything in memory.
        QCOMPARE(popup->Page()->profile(), w_->wbOstrane->page()->profile());
        QVERIFY(popup->Page()->profile()->isOffTheRecord());
        // Silent like the pane.
        QCOMPARE(PageValue(popup->View(), QStringLiteral("alert('x'); confirm('y')")),
                 QVariant(false));
        // A dismissed prompt gives null even though the script offers 'w' as its default, and null
        // arrives here as an invalid QVariant.
        QCOMPARE(PageValue(popup->View(), QStringLiteral("prompt('z', 'w')")), QVariant());

        // Watches the opener from before the login, since its reload can finish while the pop-up
        // is still closing.
        QSignalSpy reloaded(w_->wbOstrane->page(), &QWebEnginePage::loadFinished);
        LogInOn(popup->View(), TDevServer::kUser, server_->Password());
        // It tells its opener, closes itself, and the opener reloads signed in.
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), kTimeoutMs);
        // Waiting counts only signals that arrive from now on, so a reload that is already over is
        // found in the spy's list instead.
        QVERIFY(reloaded.wait(kTimeoutMs) || !reloaded.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(PaneText().contains(QStringLiteral("Signed in as tester")),
                                 kTimeoutMs);
        RunIsAccepted();
    }

    void everyKindOfNewWindowIsAPopup_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("window.open") << "<button id='go' onclick=\"window.open('/plain', 'w', "
                                        "'width=300,height=200')\">go</button>"
                                     << int(Qt::NoModifier);
        QTest::newRow("target=_blank")
            << "<a id='go' href='/plain' target='_blank'>go</a>" << int(Qt::NoModifier);
        QTest::newRow("background tab")
            << "<a id='go' href='/plain'>go</a>" << int(Qt::ControlModifier);
    }

    void everyKindOfNewWindowIsAPopup() {
        QFETCH(QString, html);
        QFETCH(int, modifiers);
        QVERIFY(Go(server_->Url(QStringLiteral("/plain")).toString()));
        // The snippets contain both single and double quotes, so the script wraps them in
        // backticks. Replacing the body keeps the page's address, against which '/plain' is
        // resolved.
        PageValue(w_->wbOstrane, QStringLiteral("document.body.innerHTML = `%1`; 0").arg(html));
        Activate(QStringLiteral("go"), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        QPointer<TPopupWindow> popup = Popups().first();
        QTRY_COMPARE_WITH_TIMEOUT(popup->windowTitle(),
                                  server_->Url(QStringLiteral("/plain")).toString(), kTimeoutMs);
        // The opener's page is still the pane's.
        QCOMPARE(w_->wbOstrane->url(), server_->Url(QStringLiteral("/plain")));
        // The user closes it.
        popup->close();
        // Closing must also destroy the pop-up; one that was merely hidden would remain a child of
        // the pane.
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), kTimeoutMs);
    }

    // The pop-up's menu is the pane's: nothing in it writes a file or shows the source.
    void aPopupsMenuSavesNothing() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        TPopupWindow* popup = Popups().first();
        QTRY_VERIFY_WITH_TIMEOUT(!popup->windowTitle().isEmpty(), kTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        popup->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(popup));
        // The login page itself, not the blank page a new window starts with.
        QTRY_VERIFY_WITH_TIMEOUT(
            PageValue(popup->View(), QStringLiteral("document.readyState === 'complete' && "
                                                    "!!document.getElementById('password')"))
                .toBool(),
            kTimeoutMs);
        popup->View()->focusProxy()->setFocus(Qt::OtherFocusReason);
        QMenu* menu = nullptr;
        // Looks through the top-level widgets because an open menu is a window of its own. A menu
        // once found is remembered.
        const auto openMenu = [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) menu = m;
            return menu != nullptr;
        };
        // A new window's page may not take clicks yet: the user clicks again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The click is sent to the native window, so the point inside the view is mapped
                // to the pop-up's coordinates.
                QTest::mouseClick(popup->windowHandle(), Qt::RightButton, {},
                                  popup->View()->mapTo(popup, QPoint(30, 30)));
                // Each click gets half a second to bring up a menu before the outer wait tries
                // another, until the full timeout is used up.
                return QTest::qWaitFor(openMenu, 500);
            },
            kTimeoutMs));
        const QList<QAction*> entries = menu->actions();
        // Finding Reload proves that this is the view's own menu; without it, the absences checked
        // below would also hold for an unrelated or empty one.
        QVERIFY(entries.contains(popup->View()->pageAction(QWebEnginePage::Reload)));
        for (const auto action :
             {QWebEnginePage::SavePage, QWebEnginePage::ViewSource, QWebEnginePage::InspectElement})
            QVERIFY(!entries.contains(popup->View()->pageAction(action)));
        menu->close();
    }

    // Varnock's window goes, and the pop-ups with it.
    void closingTheWindowClosesItsPopups() {
        QVERIFY(Go(server_->Url(QStringLiteral("/popup-login")).toString()));
        Activate(QStringLiteral("sign-in"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, kTimeoutMs);
        QPointer<TPopupWindow> popup = Popups().first();
        w_->form.close();
        w_.reset();
        // Checked at once and not polled: the pop-up has to be gone by the time the window's
        // destructor returns.
        QVERIFY(popup.isNull());
    }
};

}  // namespace

// The suites are in an unnamed namespace, so other sources get them through these functions, as a
// plain QObject that the caller owns.
std::unique_ptr<QObject> MakeCertificatesTest() {
    return std::make_unique<TCertificatesTest>();
}
std::unique_ptr<QObject> MakeHttpAuthTest() {
    return std::make_unique<THttpAuthTest>();
}
std::unique_ptr<QObject> MakePopupsTest() {
    return std::make_unique<TPopupsTest>();
}

#include "LoginsTest.moc"
