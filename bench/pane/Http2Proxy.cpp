#include "Http2Proxy.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace {

// A child that dies with this process, even when the bench crashes.
void DieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Runs the program to its end; its stdout, or nothing with the reason in error.
std::optional<QByteArray> Output(const QString& program, const QStringList& arguments,
                                 QString& error) {
    QProcess process;
    DieWithParent(process);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2 %3")
                    .arg(program, process.errorString(),
                         QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

int FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool Accepts(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

}  // namespace

TTestCertificate::TTestCertificate() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // A day is plenty for a bench run; the SAN is what Chromium checks for an IP address.
    if (!Output(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                 KeyPath(), QStringLiteral("-out"), CertPath()},
                error_))
        return;
    // A PEM "PUBLIC KEY" is the DER SubjectPublicKeyInfo in base64.
    const auto pem = Output(QStringLiteral("openssl"),
                            {QStringLiteral("x509"), QStringLiteral("-in"), CertPath(),
                             QStringLiteral("-pubkey"), QStringLiteral("-noout")},
                            error_);
    if (!pem) return;
    QByteArray base64;
    for (const QByteArray& line : pem->split('\n'))
        if (!line.startsWith("-----")) base64 += line.trimmed();
    const QByteArray spki = QByteArray::fromBase64(base64);
    if (spki.isEmpty()) {
        error_ = QStringLiteral("openssl gave no public key");
        return;
    }
    spkiHash_ =
        QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
}

THttp2Proxy::THttp2Proxy(const TTestCertificate& certificate, int backendPort,
                         const QString& logName)
    : accessLog_(certificate.Folder() + QStringLiteral("/%1-access.log").arg(logName)),
      errorLog_(certificate.Folder() + QStringLiteral("/%1-error.log").arg(logName)) {
    DieWithParent(process_);
    // nghttpx appends: a log of an earlier proxy by that name must not count.
    QFile::remove(accessLog_);
    QFile::remove(errorLog_);
    // A free port may be taken before nghttpx binds it: try another.
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
        const int port = FreePort();
        // No configuration file but this; one process, so that one signal stops it. The
        // backend gets fewer connections than the development server has serving threads,
        // which it holds per connection, so that no request waits behind an idle one.
        process_.start(QStringLiteral("nghttpx"),
                       {QStringLiteral("--conf=/dev/null"), QStringLiteral("--single-process"),
                        QStringLiteral("--workers=1"), QStringLiteral("--no-ocsp"),
                        QStringLiteral("--frontend=127.0.0.1,%1").arg(port),
                        QStringLiteral("--backend=127.0.0.1,%1").arg(backendPort),
                        QStringLiteral("--backend-connections-per-frontend=48"),
                        QStringLiteral("--accesslog-file=") + accessLog_,
                        QStringLiteral("--accesslog-format=$alpn $status $method $path"),
                        QStringLiteral("--errorlog-file=") + errorLog_, certificate.KeyPath(),
                        certificate.CertPath()});
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("cannot start nghttpx: ") + process_.errorString();
            return;
        }
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (Accepts(port)) {
                port_ = port;
                break;
            }
            process_.waitForFinished(50);
        }
        if (port_ == 0 && process_.state() == QProcess::Running) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    if (port_ == 0) {
        QFile log(errorLog_);
        (void)log.open(QIODevice::ReadOnly);
        error_ = QStringLiteral("nghttpx did not listen: ") + QString::fromLocal8Bit(log.readAll());
    }
}

THttp2Proxy::~THttp2Proxy() {
    (void)Stop(QString());
}

THttp2Proxy::TCount THttp2Proxy::Stop(const QString& path) {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TCount count;
    QFile log(accessLog_);
    if (path.isEmpty() || !log.open(QIODevice::ReadOnly)) return count;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.contains(path.toUtf8())) continue;
        ++count.all;
        if (line.startsWith("h2 ")) ++count.h2;
    }
    return count;
}
