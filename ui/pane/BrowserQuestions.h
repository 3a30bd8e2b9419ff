#pragma once

#include <QString>
#include <QWebEngineCertificateError>

class QAuthenticator;
class QWidget;

// What is wrong with a certificate, in Varnock's own words: the engine's description changes
// from release to release (Qt 6.11's drops the full stop), and a report must read the same on
// each. A type this code does not know yet reads as not trusted.
QString CertificateProblem(QWebEngineCertificateError::Type type);

// Asks, in a box owned by owner, whether to trust the certificate that failed; true only
// when the user chose "Continue".
bool AskToTrustCertificate(QWidget* owner, const QWebEngineCertificateError& error);

// Asks, in a dialog owned by owner, for the user name and password that server (a proxy when
// proxy is set) wants for realm. Fills authenticator and returns true when the user signs in.
bool AskForCredentials(QWidget* owner, const QString& server, const QString& realm, bool proxy,
                       QAuthenticator& authenticator);
