#include "RequestWatch.h"

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>
#include <algorithm>

namespace {

// A page asks few servers; past that many the oldest is forgotten.
constexpr std::size_t kMostOrigins = 16;

// Scheme, host and port, the port spelt out: "http://127.0.0.1:80".
QString OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

}  // namespace

TRequestWatch::TRequestWatch(QWebEnginePage& page) : page_(&page) {
    page.setUrlRequestInterceptor(this);
}

TRequestWatch::~TRequestWatch() {
    if (page_) page_->setUrlRequestInterceptor(nullptr);
}

void TRequestWatch::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeXhr) return;
    const QUrl url = info.requestUrl();
    QString origin = OriginOf(url);
    // A request to the page's own origin cannot fail on CORS.
    if (!info.initiator().isEmpty() && origin == OriginOf(info.initiator())) return;
    std::erase_if(latest_, [&](const auto& seen) { return seen.first == origin; });
    if (latest_.size() == kMostOrigins) latest_.erase(latest_.begin());
    latest_.emplace_back(std::move(origin), url);
}

QUrl TRequestWatch::ElsewhereThan(const QUrl& url) const {
    const QString origin = OriginOf(url);
    const auto other = std::find_if(latest_.rbegin(), latest_.rend(),
                                    [&](const auto& seen) { return seen.first != origin; });
    return other == latest_.rend() ? QUrl() : other->second;
}
