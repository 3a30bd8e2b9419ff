#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <utility>
#include <vector>

class QWebEnginePage;

// The XHRs one page starts to another origin than its own, for as long as the watch lives.
// The engine starts a redirect as a request of its own: one it follows to a sign-on server
// elsewhere and then blocks on CORS reaches the page as a bare network error, and only here
// shows where it went. On the page, not the profile, so that the pop-ups' requests stay out.
// Qt 6 calls it on the UI thread.
class TRequestWatch : public QWebEngineUrlRequestInterceptor {
public:
    explicit TRequestWatch(QWebEnginePage& page);
    ~TRequestWatch() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The latest XHR seen to an origin other than the URL's; empty when there was none.
    QUrl ElsewhereThan(const QUrl& url) const;

private:
    QPointer<QWebEnginePage> page_;
    // The latest XHR to each origin, by origin, the latest last.
    std::vector<std::pair<QString, QUrl>> latest_;
};
