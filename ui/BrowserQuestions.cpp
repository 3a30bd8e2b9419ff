#include "BrowserQuestions.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QSslCertificate>
#include <QStringList>
#include <QWebEngineCertificateError>

#include "OverWindow.h"
#include "ui_CredentialsDialog.h"

namespace {

// "CN=host, O=Company": the names in the certificate's own order.
QString DistinguishedName(const QSslCertificate& certificate, bool issuer) {
    QStringList parts;
    const QList<QByteArray> attributes =
        issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& attribute : attributes) {
        const QStringList values =
            issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString& value : values)
            parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(attribute), value);
    }
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(QStringLiteral(", "));
}

QString UtcTime(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("(not given)");
}

// What the question tells of the server's certificate: subject, issuer, validity and
// SHA-256 fingerprint.
QString CertificateDetails(const QSslCertificate& certificate) {
    return QStringLiteral(
               "Subject: %1\nIssuer: %2\nValid from: %3\nValid until: %4\n"
               "SHA-256 fingerprint: %5")
        .arg(DistinguishedName(certificate, false), DistinguishedName(certificate, true),
             UtcTime(certificate.effectiveDate()), UtcTime(certificate.expiryDate()),
             QString::fromLatin1(
                 certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
}

}  // namespace

bool AskToTrustCertificate(QWidget* owner, const QWebEngineCertificateError& error) {
    const QString host = error.url().host();
    const QList<QSslCertificate> chain = error.certificateChain();
    QStringList parts{error.description()};
    if (!chain.isEmpty()) parts << CertificateDetails(chain.first());
    parts << QStringLiteral(
                 "Continue only if you know that this is your server's certificate. Varnock "
                 "then trusts it for %1 until Varnock ends.")
                 .arg(host);

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate not trusted"),
                    QStringLiteral("The certificate of %1 is not trusted.").arg(host),
                    QMessageBox::NoButton, owner);
    // Names in a certificate are the server's text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(parts.join(QStringLiteral("\n\n")));
    QPushButton* const accept = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* const cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    KeepOverWindow(box, owner);
    box.exec();
    return box.clickedButton() == accept;
}

bool AskForCredentials(QWidget* owner, const QString& server, const QString& realm, bool proxy,
                       QAuthenticator& authenticator) {
    QDialog dialog(owner);
    Ui::TCredentialsDialog form;
    form.setupUi(&dialog);
    form.lblPrompt->setText(
        (proxy ? QStringLiteral("The proxy %1 asks for a user name and password for \"%2\".")
               : QStringLiteral("%1 asks for a user name and password for \"%2\"."))
            .arg(server, realm));
    form.buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Sign in"));
    KeepOverWindow(dialog, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    authenticator.setUser(form.edtUser->text());
    authenticator.setPassword(form.edtPassword->text());
    return true;
}
