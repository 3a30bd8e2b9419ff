/*
 * Answers HTTP requests on a loopback port from a table of paths and bytes. The constructor puts
 * jQuery in the table and hooks up new connections; Serve adds or replaces an entry, and Answer
 * looks the path up when its request arrives, so content must be served before a page asks for it.
 * The work is done in slots without a lock, so the calls belong on the server's own thread, and a
 * caller that blocks its event loop gets no answer.
 */
#include "PageServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <memory>

#include "TestSupport.h"

namespace varnock::testing {

TPageServer::TPageServer(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("the page server cannot listen: %s", qPrintable(server_.errorString()));
    QFile jquery(QString::fromLatin1(kJqueryPath));
    if (!jquery.open(QIODevice::ReadOnly)) qFatal("cannot read %s", kJqueryPath);
    content_.insert(QStringLiteral("/jquery.js"), jquery.readAll());
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* const socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The head may arrive in pieces, so each connection gathers its own, kept alive by the
            // lambda.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                // A GET without a body: its head is the whole request.
                if (head->contains("\r\n\r\n")) Answer(*socket, *head);
            });
        }
    });
}

QUrl TPageServer::Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

QUrl TPageServer::Serve(const QString& path, const QByteArray& content) {
    content_.insert(path, content);
    return Url(path);
}

void TPageServer::Answer(QTcpSocket& socket, const QByteArray& request) {
    // "GET /a.js?x=1 HTTP/1.1" has three parts and gives "/a.js"; a line of another shape gives an
    // empty path, which is recorded too.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    const QString path =
        line.size() == 3 ? QString::fromLatin1(line[1]).section(u'?', 0, 0) : QString();
    requested_ << path;
    const auto found = content_.constFind(path);
    const bool script = path.endsWith(QStringLiteral(".js"));
    const QByteArray body = found != content_.constEnd() ? *found : QByteArray("not found\n");
    QByteArray answer =
        found != content_.constEnd() ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    answer += script ? "Content-Type: text/javascript; charset=utf-8\r\n"
                     : "Content-Type: text/html; charset=utf-8\r\n";
    answer += "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(answer);
    // Closes only after the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket.disconnectFromHost();
}

TPageServer& FixturePages() {
    // Stopped with the application.
    static TPageServer* const pages = new TPageServer(QCoreApplication::instance());
    return *pages;
}

}  // namespace varnock::testing
