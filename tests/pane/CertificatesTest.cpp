// A server whose certificate the pane does not trust: the question, its answers, and how long
// an answer lasts. The real window and pane against the development server over TLS.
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
#include "PaneRunner.h"
#include "Suites.h"

namespace {

using namespace varnock::testing;

// A self-signed certificate for 127.0.0.1, made with openssl for this run.
struct TCertificate {
    QTemporaryDir dir;
    QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));

    bool Make() {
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
        return certificates.isEmpty() ? QString()
                                      : QString::fromLatin1(certificates.first()
                                                                .digest(QCryptographicHash::Sha256)
                                                                .toHex(':')
                                                                .toUpper());
    }
};
class TCertificatesTest : public TLoginsTest {
    Q_OBJECT

    TCertificate certificate_;

private slots:
    void initTestCase() { QVERIFY2(certificate_.Make(), "openssl could not make a certificate"); }
    void init() { Start({QStringLiteral("--tls"), certificate_.cert, certificate_.key}); }
    void cleanup() { TLoginsTest::cleanup(); }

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
        QVERIFY(!certificate_.Fingerprint().isEmpty());
        QVERIFY(!w_->btnRelate->isEnabled());
        QVERIFY(!PageValue(w_->wbOstrane, QStringLiteral("!!document.getElementById('password')"))
                     .toBool());

        // Continue: the login page, a login and a run.
        user_->answers.push_back(TUser::Press(QStringLiteral("Continue")));
        QVERIFY(Go(login));
        QCOMPARE(user_->asked.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        LogInInThePane();
        RunIsAccepted();

        // A second GO: the user has answered for this certificate.
        QVERIFY(Go(login));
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
        TDevServer plain{QStringList{}};
        QVERIFY(Go(plain.LoginUrl()));
        PageValue(w_->wbOstrane, QStringLiteral("window.done = null; $.ajax({url: '%1'}).always("
                                                "function (x) { window.done = x.status; }); 0")
                                     .arg(server_->LoginUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(PageValue(w_->wbOstrane, QStringLiteral("window.done")),
                                  QVariant(0), kTimeoutMs);
        QCOMPARE(user_->asked.size(), 0);
    }

    // During a run nobody could answer: a request that meets an untrusted certificate is
    // refused with the browser's reason, is not sent again, and nothing is asked.
    // The window's Relate starts no run on a page of another origin than the base's, so the
    // run goes here as the window has it go, its questions held.
    void aRunsRequestIsRefusedWithoutAQuestion() {
        TDevServer plain{QStringList{}};
        QVERIFY(Go(plain.LoginUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(w_->btnRelate->isEnabled(), kTimeoutMs);
        struct TList : varnock::TLineSource {
            varnock::TLineCount LineCount() const override { return 2; }
            std::u16string Line(varnock::TLineCount i) const override {
                return i == 0 ? u"1;2" : u"3;4";
            }
        } list;
        const std::u16string base = server_->Url(QStringLiteral("/")).toString().toStdU16String();
        varnock::TProgressCounts bar;
        w_->wbOstrane->HoldQuestions(true);
        TPaneRunner runner(*w_->wbOstrane, [] { return false; });
        const auto outcome = varnock::RunBulkRelate(
            list, [&] { return base; }, [] { return varnock::TRelateMode::Relate; }, bar, runner);
        w_->wbOstrane->HoldQuestions(false);
        auto report = varnock::RunReportOf(outcome, list);
        QVERIFY(report);
        QCOMPARE(QString::fromStdU16String(report->text),
                 QStringLiteral("2 of 2 pairs were not accepted by the server: The server's "
                                "certificate is not signed by an authority that this system "
                                "trusts."));
        QCOMPARE(QString::fromStdU16String(report->detailedText), QStringLiteral("1;2\n3;4"));
        QCOMPARE(user_->asked.size(), 0);
    }

    // Escape is Cancel, as the default is.
    void escapeCancels() {
        user_->answers.push_back([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QVERIFY(!Go(server_->LoginUrl()));
        QCOMPARE(user_->asked.size(), 1);
        QVERIFY(!w_->btnRelate->isEnabled());
    }
};

}  // namespace

std::unique_ptr<QObject> MakeCertificatesTest() {
    return std::make_unique<TCertificatesTest>();
}

#include "CertificatesTest.moc"
