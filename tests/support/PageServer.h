#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace varnock::testing {

// Pages of a test served over HTTP from this process on a loopback port, for a page on an
// origin of its own: each path answers with the content it was given, /jquery.js with Debian's
// jQuery, anything else with 404. Runs on the thread's event loop, which every wait of a test
// turns.
class TPageServer : public QObject {
public:
    explicit TPageServer(QObject* parent = nullptr);

    // The address the content is served at from now on; path: from "/".
    QUrl Serve(const QString& path, const QByteArray& content);
    QUrl Url(const QString& path) const;
    // What the pages served so far were asked for, their paths in order.
    const QStringList& Requested() const { return requested_; }

private:
    void Answer(QTcpSocket& socket, const QByteArray& request);

    QTcpServer server_;
    QHash<QString, QByteArray> content_;
    QStringList requested_;
};

// The one server of the window fixture's pages, until the application ends.
TPageServer& FixturePages();

}  // namespace varnock::testing
