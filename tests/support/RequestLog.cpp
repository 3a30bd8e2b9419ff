#include "RequestLog.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineView>
#include <algorithm>
#include <vector>

#include "TestSupport.h"

namespace varnock::testing {

namespace {

// One more prefilter on the page's jQuery, beside Varnock's own; a record is [started, ended,
// status, termKey, started ms, ended ms, Retry-After in seconds or -1].
constexpr auto kInstall = R"JS((function () {
  if (typeof $ === 'undefined' || typeof $.ajaxPrefilter !== 'function') return false;
  if (window.__requestLog) return true;
  var log = {n: 0, r: []};
  Object.defineProperty(window, '__requestLog', {value: log});
  $.ajaxPrefilter(function (o, original, x) {
    var url = String(o.url || '');
    if (url.indexOf('/term/object/') < 0) return;
    var key = /[?&]termKey=([^&]*)/.exec(url);
    var record = [++log.n, -1, -1, key ? decodeURIComponent(key[1]) : '', performance.now(),
                  -1, -1];
    log.r.push(record);
    x.always(function () {
      record[1] = ++log.n;
      record[2] = +x.status || 0;
      record[5] = performance.now();
      var after = record[2] ? x.getResponseHeader('Retry-After') : null;
      if (after !== null && after !== '' && +after >= 0) record[6] = +after;
    });
  });
  return true;
})())JS";

}  // namespace

bool TRequestLog::Install(QWebEngineView* view) {
    return PageValue(view, QString::fromLatin1(kInstall)).toBool();
}

std::optional<QList<TRequestLog::TRequest>> TRequestLog::Read(QWebEngineView* view) {
    const QVariant text = PageValue(
        view, QStringLiteral("window.__requestLog ? JSON.stringify(window.__requestLog.r) : ''"));
    const QJsonDocument json = QJsonDocument::fromJson(text.toString().toUtf8());
    if (!json.isArray()) return std::nullopt;
    QList<TRequest> requests;
    for (const auto& value : json.array()) {
        const QJsonArray record = value.toArray();
        requests.append({record[0].toInt(), record[1].toInt(), record[2].toInt(),
                         record[3].toString(), record[4].toDouble(), record[5].toDouble(-1),
                         record[6].toInt(-1)});
    }
    return requests;
}

std::optional<TFaultCount> CountFault(
    const QList<TRequestLog::TRequest>& requests,
    const std::function<bool(const TRequestLog::TRequest&)>& isFault) {
    int first = -1;
    for (const auto& r : requests)
        if (r.ended >= 0 && isFault(r) && (first < 0 || r.ended < first)) first = r.ended;
    if (first < 0) return std::nullopt;
    // A batch's requests start in one go, with no answer between them, and the run reads the
    // answers only at the batch's end: the first batch to start after the fault was handed
    // over before the run could know of it, and counts as under way.
    std::vector<bool> isStart(std::size_t(2 * requests.size() + 1), false);
    for (const auto& r : requests)
        if (r.started >= 0 && std::size_t(r.started) < isStart.size()) isStart[r.started] = true;
    int handedOver = first + 1;
    while (std::size_t(handedOver) < isStart.size() && !isStart[handedOver]) ++handedOver;
    while (std::size_t(handedOver) < isStart.size() && isStart[handedOver]) ++handedOver;
    TFaultCount count;
    for (const auto& r : requests) {
        if (r.started < handedOver && (r.ended < 0 || r.ended >= first)) ++count.outstanding;
        if (!isFault(r)) continue;
        ++count.faulted;
        if (r.started >= handedOver) ++count.later;
    }
    return count;
}

TSendCount CountSends(const QList<TRequestLog::TRequest>& requests) {
    TSendCount count;
    QHash<QString, int> accepted;
    for (const auto& r : requests) {
        ++count.sent;
        const bool ok = r.status >= 200 && r.status < 300;
        if (!ok) ++count.refused;
        accepted[r.termKey] += ok ? 1 : 0;
    }
    count.lines = accepted.size();
    count.eachAcceptedOnce =
        std::all_of(accepted.cbegin(), accepted.cend(), [](int n) { return n == 1; });
    return count;
}

}  // namespace varnock::testing
