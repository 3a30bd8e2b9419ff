#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A certificate for 127.0.0.1 made by openssl in a temporary folder, removed with it.
class TTestCertificate {
public:
    TTestCertificate();

    // Empty when openssl failed; the reason is in Error().
    bool Made() const { return !spkiHash_.isEmpty(); }
    QString Error() const { return error_; }
    QString CertPath() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString KeyPath() const { return dir_.filePath(QStringLiteral("key.pem")); }
    QString Folder() const { return dir_.path(); }
    // Base64 of the SHA-256 of its SubjectPublicKeyInfo, as Chromium names a key it may trust.
    QString SpkiHash() const { return spkiHash_; }

private:
    QTemporaryDir dir_;
    QString spkiHash_;
    QString error_;
};

// nghttpx on a free loopback port, speaking HTTP/2 over TLS in front of an HTTP/1.1 server;
// stopped on destruction.
class THttp2Proxy {
public:
    THttp2Proxy(const TTestCertificate& certificate, int backendPort, const QString& logName);
    ~THttp2Proxy();
    THttp2Proxy(const THttp2Proxy&) = delete;
    THttp2Proxy& operator=(const THttp2Proxy&) = delete;

    // 0 when it did not start; the reason is in Error().
    int Port() const { return port_; }
    QString Error() const { return error_; }

    // Stops it, so that its access log is complete, and counts the requests to paths that
    // contain `path`: all of them, and those that came over HTTP/2.
    struct TCount {
        int all = 0;
        int h2 = 0;
    };
    TCount Stop(const QString& path);

private:
    QProcess process_;
    QString accessLog_;
    QString errorLog_;
    int port_ = 0;
    QString error_;
};
