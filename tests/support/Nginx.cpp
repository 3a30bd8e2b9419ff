#include "Nginx.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "TestSupport.h"

namespace varnock::testing {

namespace {

// A port that was free a moment ago.
quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

}  // namespace

TNginx::TNginx(const QUrl& upstream, const TNginxLimit& limit)
    : port_(FreePort()), status_(limit.status) {
    const QString dir = dir_.path();
    for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi", "logs"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    // One process, in the foreground, as this user: nothing outside the folder.
    const QString conf =
        QStringLiteral(
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log %1/logs/error.log;\npid %1/nginx.pid;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "  access_log %1/logs/access.log;\n"
            "  client_body_temp_path %1/body; proxy_temp_path %1/proxy;\n"
            "  fastcgi_temp_path %1/fastcgi; uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
            "  limit_req_zone $binary_remote_addr zone=relate:1m rate=%2r/s;\n"
            "  limit_req_status %3;\n"
            "  upstream dev { server 127.0.0.1:%4; keepalive 32; }\n"
            "  server {\n"
            "    listen 127.0.0.1:%5;\n"
            "    proxy_http_version 1.1;\n"
            "    proxy_set_header Connection \"\";\n"
            "    proxy_set_header Host $http_host;\n"
            "    location /term/ { limit_req zone=relate%6; proxy_pass http://dev; }\n"
            "    location / { proxy_pass http://dev; }\n"
            "  }\n"
            "}\n")
            .arg(dir)
            .arg(limit.rate)
            .arg(limit.status)
            .arg(upstream.port())
            .arg(port_)
            .arg(limit.burst == 0
                     ? QString()
                     : QStringLiteral(" burst=%1%2")
                           .arg(limit.burst)
                           .arg(limit.nodelay ? QStringLiteral(" nodelay") : QString()));
    WriteFile(dir, QStringLiteral("nginx.conf"), conf.toUtf8());
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(Program(), {QStringLiteral("-p"), dir, QStringLiteral("-c"),
                               dir + QStringLiteral("/nginx.conf")});
}

TNginx::~TNginx() {
    Stop();
}

QString TNginx::Program() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty()) return found;
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
}

bool TNginx::Ready() {
    if (port_ == 0 || !process_.waitForStarted(kTimeoutMs)) return false;
    (void)QTest::qWaitFor([&] { return Accepts(port_) || process_.state() != QProcess::Running; },
                          kTimeoutMs);
    return process_.state() == QProcess::Running && Accepts(port_);
}

QString TNginx::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void TNginx::Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kTimeoutMs)) process_.kill();
    process_.waitForFinished(kTimeoutMs);
}

int TNginx::Refused() const {
    QFile log(dir_.path() + QStringLiteral("/logs/access.log"));
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QByteArray mark = "\" " + QByteArray::number(status_) + " ";
    int refused = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains("/term/object/") && line.contains(mark)) ++refused;
    return refused;
}

}  // namespace varnock::testing
