#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace varnock::testing {

// limit_req on the relate requests: `rate` a second, `burst` more at once (none is nginx's
// default), let through at once with nodelay or spaced out at the rate without it, and what it
// refuses answered with `status`. The default is what a busy site sets.
struct TNginxLimit {
    int rate = 20;
    int status = 503;
    int burst = 20;
    bool nodelay = true;
};

// Debian's nginx on a free loopback port in front of `upstream`, with `limit`. Its own prefix,
// configuration, pid and logs in a temporary folder; stopped on destruction.
class TNginx {
public:
    TNginx(const QUrl& upstream, const TNginxLimit& limit);
    ~TNginx();
    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    // The program; empty when nginx is not installed.
    static QString Program();
    // Waits until it takes connections; false when it did not start.
    bool Ready();
    QString Url(const QString& path) const;
    void Stop();
    // The relate requests that nginx refused itself; read once it has stopped.
    int Refused() const;

private:
    QTemporaryDir dir_;
    quint16 port_ = 0;
    int status_;
    QProcess process_;
};

}  // namespace varnock::testing
