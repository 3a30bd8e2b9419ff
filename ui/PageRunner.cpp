#include "PageRunner.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEnginePage>
#include <stdexcept>

#include "WebBrowser.h"

namespace {

// How often a waiting run asks the page for answers.
constexpr int kPollMs = 10;

// Keeps Varnock's state in one non-enumerable property of the page's window, and has the
// page's own jQuery tell it of every request the current statement makes. Each statement is
// tagged with its line first; after it, a statement that made no request is reported with
// status -1. An answer is [line, status, statusText, final URL when redirected].
constexpr auto kInstall = R"JS((function (run) {
  var s = window.__varnock;
  if (!s) {
    s = { run: run, l: -1, seen: false, a: [], fl: -1, err: null, jq: null };
    s.b = function (l) { s.l = l; s.seen = false; };
    s.e = function (l) { if (!s.seen) s.a.push([l, -1]); s.l = -1; };
    s.f = function (l, e) {
      s.l = -1; s.fl = l;
      try { s.err = String(e); } catch (_) { s.err = ''; }
    };
    s.r = function () { var out = [s.fl, s.err, s.a]; s.fl = -1; s.err = null; s.a = []; return out; };
    s.w = function (o, x) {
      var l = s.l, run = s.run;
      if (l < 0) return;
      s.l = -1; s.seen = true;
      var r = { x: null, u: null };
      var make = o.xhr;
      if (typeof make === 'function') {
        o.xhr = function () {
          var q = make.apply(this, arguments);
          try {
            var open = q.open;
            q.open = function (m, u) { r.u = String(u); return open.apply(q, arguments); };
          } catch (_) {}
          r.x = q;
          return q;
        };
      }
      x.always(function () {
        var st = +x.status || 0, to = '', t = '';
        try {
          if (st && r.x && r.u !== null) {
            var got = String(r.x.responseURL || ''), want;
            try { want = new URL(r.u, document.baseURI).href; } catch (_) { want = r.u; }
            if (got && got.split('#')[0] !== want.split('#')[0]) to = got;
          }
        } catch (_) {}
        try { t = String(x.statusText || ''); } catch (_) {}
        if (s.run === run) s.a.push([l, st, t, to]);
      });
    };
    Object.defineProperty(window, '__varnock', { value: s });
  }
  if (s.run !== run) {
    // A new run: late answers of an earlier one must not count for its lines.
    s.run = run; s.l = -1; s.a = []; s.fl = -1; s.err = null;
  }
  var jq = typeof $ === 'undefined' ? undefined : $;
  if (jq && jq !== s.jq && typeof jq.ajaxPrefilter === 'function') {
    s.jq = jq;
    jq.ajaxPrefilter(function (o, original, x) { s.w(o, x); });
  }
})(%1);
varnockBatch: {
)JS";

constexpr auto kPoll =
    "(function () { var s = window.__varnock; return s ? s.r() : [-1, null, []]; })()";

std::exception_ptr Error(const QString& message) {
    return std::make_exception_ptr(std::runtime_error(message.toStdString()));
}

}  // namespace

TPaneRunner::TPaneRunner(TWebBrowser& pane, std::function<bool()> stopRequested)
    : pane_(pane),
      stopRequested_(std::move(stopRequested)),
      run_(QRandomGenerator::global()->generate()) {
    sinceAnswer_.start();
    crashed_ = QObject::connect(pane_.page(), &QWebEnginePage::renderProcessTerminated, [this] {
        if (gone_.isEmpty())
            gone_ = QStringLiteral("The page in the browser pane stopped working during the run");
    });
    navigated_ = QObject::connect(pane_.page(), &QWebEnginePage::loadStarted, [this] {
        if (gone_.isEmpty())
            gone_ = QStringLiteral("A new page started loading in the browser pane during the run");
    });
}

TPaneRunner::~TPaneRunner() {
    QObject::disconnect(crashed_);
    QObject::disconnect(navigated_);
}

QString TPaneRunner::BatchScript(std::span<const varnock::TStatement> statements, quint32 run) {
    QString script = QString::fromLatin1(kInstall).arg(run);
    for (const auto& statement : statements) {
        const QString line = QString::number(statement.line);
        script += QStringLiteral("try { __varnock.b(%1);\n").arg(line);
        script += QString::fromStdU16String(statement.script);
        script += QStringLiteral(
                      "\n__varnock.e(%1); } catch (e) { __varnock.f(%1, e); break "
                      "varnockBatch; }\n")
                      .arg(line);
    }
    script += QStringLiteral("}\n__varnock.r();");
    return script;
}

TPaneRunner::TBatch TPaneRunner::Run(std::span<const varnock::TStatement> statements) {
    TBatch batch;
    if (!gone_.isEmpty()) {
        batch.error = Error(gone_);
        return batch;
    }
    if (!pane_.HasDocument()) {
        // No page, no request: every statement passes, none of them seen.
        batch.ran = statements.size();
        for (const auto& statement : statements)
            batch.answers.push_back({statement.line, -1, {}, {}});
        return batch;
    }
    QVariant value;
    try {
        value = pane_.RunForValue(BatchScript(statements, run_));
    } catch (...) {
        batch.error = gone_.isEmpty() ? std::current_exception() : Error(gone_);
        batch.lost = true;
        return batch;
    }
    sinceAnswer_.restart();
    const QVariantList outcome = value.toList();
    if (outcome.size() != 3) {
        // The batch does not parse: find the statement that does not, the way one alone would.
        if (statements.size() > 1) return RunOneByOne(statements);
        batch.error = Error(ScriptFailureText(
            pane_.SyntaxErrorOf(QString::fromStdU16String(statements[0].script))));
        return batch;
    }
    batch.ran = statements.size();
    const double failedLine = outcome[0].toDouble();
    if (failedLine >= 0) {
        for (std::size_t k = 0; k < statements.size(); ++k) {
            if (double(statements[k].line) == failedLine) {
                batch.ran = k;
                break;
            }
        }
        batch.error = Error(ScriptFailureText(outcome[1].toString()));
    }
    TakeAnswers(outcome[2], batch.answers);
    return batch;
}

TPaneRunner::TBatch TPaneRunner::RunOneByOne(std::span<const varnock::TStatement> statements) {
    TBatch all;
    for (std::size_t k = 0; k < statements.size(); ++k) {
        TBatch one = Run(statements.subspan(k, 1));
        all.answers.insert(all.answers.end(), one.answers.begin(), one.answers.end());
        if (one.ran == 0) {
            all.error = one.error;
            all.lost = one.lost;
            return all;
        }
        ++all.ran;
    }
    return all;
}

TPaneRunner::TWait TPaneRunner::Wait() {
    TWait wait;
    {
        QEventLoop pause;
        QTimer::singleShot(kPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (gone_.isEmpty()) {
        try {
            TakeAnswers(pane_.RunForValue(QString::fromLatin1(kPoll)).toList().value(2),
                        wait.answers);
        } catch (...) {
            if (gone_.isEmpty()) {
                wait.over = true;
                wait.error = std::current_exception();
                return wait;
            }
        }
    }
    if (!gone_.isEmpty()) {
        wait.over = true;
        wait.error = Error(gone_);
        return wait;
    }
    if (!wait.answers.empty())
        sinceAnswer_.restart();
    else if (sinceAnswer_.elapsed() >= pane_.ScriptAnswerTimeout().count())
        wait.over = true;
    return wait;
}

void TPaneRunner::TakeAnswers(const QVariant& list, std::vector<varnock::TAnswer>& into) {
    for (const QVariant& item : list.toList()) {
        const QVariantList answer = item.toList();
        const double line = answer.value(0).toDouble();
        if (line < 0) continue;
        varnock::TAnswer a;
        a.line = varnock::TLineCount(line);
        a.status = answer.value(1).toInt();
        a.statusText = answer.value(2).toString().toStdU16String();
        a.redirectedTo = answer.value(3).toString().toStdU16String();
        into.push_back(std::move(a));
    }
}
