#pragma once

#include <QString>

class QAuthenticator;
class QWebEngineCertificateError;
class QWidget;

// Asks, in a box owned by owner, whether to trust the certificate that failed; true only
// when the user chose "Continue".
bool AskToTrustCertificate(QWidget* owner, const QWebEngineCertificateError& error);

// Asks, in a dialog owned by owner, for the user name and password that server (a proxy when
// proxy is set) wants for realm. Fills authenticator and returns true when the user signs in.
bool AskForCredentials(QWidget* owner, const QString& server, const QString& realm, bool proxy,
                       QAuthenticator& authenticator);
