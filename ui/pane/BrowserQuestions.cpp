/*
 * Puts the browser page's two questions to the user, whether to trust a certificate and what name
 * and password to send, and words a certificate problem as a sentence. Both questions block in a
 * modal box and hand the answer back as a bool. TBrowserPage acts on it: it accepts or rejects the
 * certificate, or clears the authenticator on a refusal. The certificate question is built from
 * the problem sentence and the details of the server's certificate, while TBrowserPage also uses
 * the sentence alone for certificates it refuses without asking.
 */
#include "BrowserQuestions.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QSslCertificate>
#include <QStringList>
#include <QWebEngineCertificateError>

#include "ErrorReport.h"
#include "OverWindow.h"
#include "ui_CredentialsDialog.h"

namespace {

// "CN=host, O=Company": the names in the certificate's own order.
QString DistinguishedName(const QSslCertificate& certificate, bool issuer) {
    QStringList parts;
    const QList<QByteArray> attributes =
        issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& attribute : attributes) {
        // One attribute can hold several values, and each becomes a part of its own: OU with the
        // values A and B gives "OU=A, OU=B".
        const QStringList values =
            issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString& value : values)
            parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(attribute), value);
    }
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(QStringLiteral(", "));
}

// The UTC in the format is quoted, so it is plain text and holds only because toUTC comes first:
// 14:00 at two hours ahead of UTC reads 12:00:00 UTC.
QString UtcTime(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          : QStringLiteral("(not given)");
}

// What the question tells of the server's certificate: subject, issuer, validity and
// SHA-256 fingerprint.
QString CertificateDetails(const QSslCertificate& certificate) {
    // One arg call fills all five places in a single pass, so a "%1" inside a certificate's name
    // stays as it is. Chained calls would substitute into it. The digest's 32 bytes become pairs
    // of capital hex digits with colons between, as in "0A:1B".
    return QStringLiteral(
               "Subject: %1\nIssuer: %2\nValid from: %3\nValid until: %4\n"
               "SHA-256 fingerprint: %5")
        .arg(DistinguishedName(certificate, false), DistinguishedName(certificate, true),
             UtcTime(certificate.effectiveDate()), UtcTime(certificate.expiryDate()),
             QString::fromLatin1(
                 certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
}

}  // namespace

QString CertificateProblem(QWebEngineCertificateError::Type type) {
    using E = QWebEngineCertificateError;
    // Each named case returns, so the general sentence after the switch is reached only through
    // default.
    switch (type) {
        case E::SslPinnedKeyNotInCertificateChain:
            return QStringLiteral(
                "The server's certificate lacks the key this server is bound to.");
        case E::CertificateCommonNameInvalid:
            return QStringLiteral("The server's certificate is made out to another name.");
        case E::CertificateDateInvalid:
            return QStringLiteral("The server's certificate has expired or is not valid yet.");
        case E::CertificateAuthorityInvalid:
            return QStringLiteral(
                "The server's certificate is not signed by an authority that this system trusts.");
        case E::CertificateContainsErrors:
            return QStringLiteral("The server's certificate contains errors.");
        case E::CertificateNoRevocationMechanism:
            return QStringLiteral(
                "The server's certificate gives no way to check whether it was revoked.");
        case E::CertificateUnableToCheckRevocation:
            return QStringLiteral(
                "Whether the server's certificate was revoked could not be checked.");
        case E::CertificateRevoked:
            return QStringLiteral("The server's certificate has been revoked.");
        case E::CertificateInvalid:
            return QStringLiteral("The server's certificate is not valid.");
        case E::CertificateWeakSignatureAlgorithm:
            return QStringLiteral("The server's certificate is signed with a weak algorithm.");
        case E::CertificateNonUniqueName:
            return QStringLiteral(
                "The server's certificate is made out to a name that is not unique.");
        case E::CertificateWeakKey:
            return QStringLiteral("The server's certificate has a weak key.");
        case E::CertificateNameConstraintViolation:
            return QStringLiteral(
                "The server's certificate names a host that its issuer may not vouch for.");
        case E::CertificateValidityTooLong:
            return QStringLiteral("The server's certificate is valid for too long.");
        case E::CertificateTransparencyRequired:
            return QStringLiteral("The server's certificate is not publicly logged, as required.");
        case E::CertificateSymantecLegacy:
            return QStringLiteral("The server's certificate is from an issuer no longer trusted.");
        case E::CertificateKnownInterceptionBlocked:
            return QStringLiteral("The connection to the server is being intercepted.");
        case E::SslObsoleteVersion:
            return QStringLiteral("The server uses an obsolete version of TLS.");
        default:  // Ok, in newer Qts, is no error; a later Qt may add types
            break;
    }
    return QStringLiteral("The server's certificate is not trusted.");
}

// Blocks until the box is closed and returns true only for Continue. The error itself is left
// undecided: the caller has deferred it and must accept or reject it afterwards.
bool AskToTrustCertificate(QWidget* owner, const QWebEngineCertificateError& error) {
    const QString host = error.url().host();
    const QList<QSslCertificate> chain = error.certificateChain();
    QStringList parts{CertificateProblem(error.type())};
    // The chain starts with the server's own certificate, its issuers following. An empty chain
    // has no first element, so the question then goes without the details.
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
    // Enter and Escape both end in Cancel, so trusting takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    LookLikeADialog(box);
    // With a null owner this finds a window and gives the box that parent, passing on the flags
    // set just before.
    KeepOverWindow(box, owner);
    // The label of the informative text exists only once that text is set, so an earlier call
    // would miss it.
    ReadTextsAsTheAlert(box);
    box.exec();
    // Buttons added with a text of their own have no standard code for exec to return, so the
    // pointers are compared.
    return box.clickedButton() == accept;
}

// The authenticator is written only after the dialog is accepted; on false it is as the caller
// passed it. The proxy flag changes nothing but the wording.
bool AskForCredentials(QWidget* owner, const QString& server, const QString& realm, bool proxy,
                       QAuthenticator& authenticator) {
    QDialog dialog(owner);
    Ui::TCredentialsDialog form;
    form.setupUi(&dialog);
    // Server and realm go in together, so a "%2" in either is not replaced. For "intranet:8080"
    // and "Files" it reads: intranet:8080 asks for a user name and password for "Files".
    form.lblPrompt->setText(
        (proxy ? QStringLiteral("The proxy %1 asks for a user name and password for \"%2\".")
               : QStringLiteral("%1 asks for a user name and password for \"%2\"."))
            .arg(server, realm));
    // The form must keep its standard Ok button, since button() returns null for an absent one.
    // Only the label changes, not the role.
    form.buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Sign in"));
    LookLikeADialog(dialog);
    KeepOverWindow(dialog, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The fields can still be read after exec, because the dialog that owns them lives until this
    // function returns.
    authenticator.setUser(form.edtUser->text());
    authenticator.setPassword(form.edtPassword->text());
    return true;
}
