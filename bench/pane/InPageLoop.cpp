#include "InPageLoop.h"

#include <QEventLoop>
#include <QStringList>
#include <QVariantList>

namespace {

// Relates `count` pairs from term key `first` on, inside the page, at most `most` at a time,
// and names its title when the last answer came: the bench waits for that without asking.
constexpr auto kInPageLoop = R"JS((function (base, first, count, call, most) {
  var next = 0, open = 0, done = 0, failed = 0, started = performance.now();
  window.benchResult = null;
  function url(i) {
    return base + '/term/object/relateObject.spg?termKey=' + (first + i) + '&objectKey=' + (2000 + i % 97);
  }
  function answered(ok) {
    if (!ok) ++failed;
    --open; ++done;
    if (done === count) {
      window.benchResult = [performance.now() - started, failed];
      document.title = 'in-page loop done';
    } else {
      pump();
    }
  }
  function pump() {
    while (open < most && next < count) {
      ++open;
      if (call === 'fetch') {
        fetch(url(next++)).then(function (r) {
          return r.arrayBuffer().then(function () { answered(r.ok); });
        }, function () { answered(false); });
      } else {
        $.ajax({ url: url(next++) }).always(function (a, b, c) {
          var x = c && c.status !== undefined ? c : a;
          answered(x.status >= 200 && x.status < 300);
        });
      }
    }
  }
  pump();
  return 1;
}))JS";

// Runs the loop and returns [ms, failed], empty when it could not start. Started and awaited
// from a running event loop: the engine's side of every request in the page needs this thread,
// and a wait that sleeps between rounds (QTest::qWaitFor, as PageValue does) held the loop up
// by seconds on Qt 6.4. Asking the page every few ms would cost it time too.
QVariantList RunInPage(QWebEnginePage* page, const QString& script) {
    QVariantList result;
    QEventLoop loop;
    const auto connection =
        QObject::connect(page, &QWebEnginePage::titleChanged, &loop, [&](const QString& title) {
            if (title != u"in-page loop done") return;
            page->runJavaScript(QStringLiteral("window.benchResult"), [&](const QVariant& value) {
                result = value.toList();
                loop.quit();
            });
        });
    page->runJavaScript(script, [&](const QVariant& started) {
        if (started.toInt() != 1) loop.quit();
    });
    loop.exec();
    QObject::disconnect(connection);
    return result;
}

}  // namespace

TInPageWay FastestInPageWay() {
    return {QStringLiteral("fetch"), 16};
}

std::optional<TInPageWay> InPageWayOf(const QString& text) {
    const QStringList parts = text.split(u':');
    bool number = false;
    const int outstanding = parts.value(1).toInt(&number);
    if (parts.size() != 2 || !number || outstanding <= 0 ||
        (parts[0] != u"ajax" && parts[0] != u"fetch"))
        return std::nullopt;
    return TInPageWay{parts[0], outstanding};
}

std::optional<TInPageResult> RunInPageLoop(QWebEnginePage* page, const QString& base, int first,
                                           int count, const TInPageWay& way) {
    const QVariantList result = RunInPage(
        page, QString::fromLatin1(kInPageLoop) + QStringLiteral("('%1', %2, %3, '%4', %5)")
                                                     .arg(base)
                                                     .arg(first)
                                                     .arg(count)
                                                     .arg(way.call)
                                                     .arg(way.outstanding));
    if (result.isEmpty()) return std::nullopt;
    return TInPageResult{result.value(0).toDouble(), result.value(1).toInt()};
}
