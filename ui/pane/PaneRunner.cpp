/*
 * Runs batches of script statements in the browser pane's page and gathers the answers to the
 * requests they make. Run joins the statements into one script through BatchScript; what the page
 * hands back, there as in Wait and Cancel, goes through TakeAnswers. Between them they share
 * gone_, which the signal handlers set once the page crashes or a new one starts loading. Nothing
 * clears it, so from then on Run, Wait and Cancel leave the page alone, and another page needs
 * another runner.
 */
#include "PaneRunner.h"

#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>
#include <stdexcept>

#include "RequestWatch.h"
#include "WebBrowser.h"

namespace {

// The page's side of a run, installed by every batch and doing its work once per page.
const QString& InstallScript() {
    // Read once and kept. Should the read throw, the static stays uninitialised and the next call
    // tries again.
    static const QString script = [] {
        QFile file(QStringLiteral(":/varnock/PageRunner.js"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("The page script is missing from the program");
        return QString::fromUtf8(file.readAll());
    }();
    return script;
}

// Gives an empty list where no batch has installed __varnock yet, so polling early is harmless.
constexpr auto kPoll =
    "(function () { var s = window.__varnock; return s ? s.take() : {answers: []}; })()";

// The answers that came, then the requests cancelled.
constexpr auto kCancel =
    "(function () { var s = window.__varnock; if (!s || !s.cancel) return {};"
    " var a = s.take().answers; return {answers: a, cancelled: s.cancel(%1, %2)}; })()";

QString UrlKey(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// Wraps a message without throwing it, so that it can be stored beside errors caught with
// std::current_exception.
std::exception_ptr Error(const QString& message) {
    return std::make_exception_ptr(std::runtime_error(message.toStdString()));
}

}  // namespace

TPaneRunner::TPaneRunner(TWebBrowser& pane, std::function<bool()> stopRequested)
    : pane_(pane),
      stopRequested_(std::move(stopRequested)),
      run_(QRandomGenerator::global()->generate()),
      watch_(std::make_unique<TRequestWatch>(*pane_.page())) {
    crashed_ = QObject::connect(pane_.page(), &QWebEnginePage::renderProcessTerminated, [this] {
        // The first cause stays: a page that crashes and is then loaded again is still reported as
        // crashed.
        if (gone_.isEmpty()) gone_ = QStringLiteral("the page in the browser pane stopped working");
    });
    // Told before the page learns that the request failed.
    refused_ = QObject::connect(&pane_, &TWebBrowser::CertificateRefused,
                                [this](const QUrl& url, const QString& description) {
                                    certificateRefusals_.insert(UrlKey(url), description);
                                });
    navigated_ = QObject::connect(pane_.page(), &QWebEnginePage::loadStarted, [this] {
        if (gone_.isEmpty())
            gone_ = QStringLiteral("a new page started loading in the browser pane");
    });
}

// The handlers capture this and were connected without a receiver object, so Qt would go on
// calling them after the runner is gone if they were not disconnected here.
TPaneRunner::~TPaneRunner() {
    QObject::disconnect(crashed_);
    QObject::disconnect(navigated_);
    QObject::disconnect(refused_);
}

// Each statement gets its own try inside one labelled block. The first that throws is noted by
// fail and breaks out of the block, so the later ones do not run, yet the closing take() still
// does and gives the whole script its value.
QString TPaneRunner::BatchScript(std::span<const varnock::TStatement> statements, quint32 run) {
    QString script = InstallScript() + QStringLiteral("(%1);\nvarnockBatch: {\n").arg(run);
    for (const auto& statement : statements) {
        const QString line = QString::number(statement.line);
        const QString tag = line + QLatin1Char(',') + QString::number(statement.attempt);
        script += QStringLiteral("try { __varnock.begin(%1);\n").arg(tag);
        // Appended as it is, not through arg(), so a "%1" inside a statement stays untouched. The
        // line break that follows keeps a trailing "//" comment from swallowing the end call.
        script += QString::fromStdU16String(statement.script);
        script += QStringLiteral(
                      "\n__varnock.end(%1); } catch (e) { __varnock.fail(%2, e); break "
                      "varnockBatch; }\n")
                      .arg(tag, line);
    }
    script += QStringLiteral("}\n__varnock.take();");
    return script;
}

// The result's ran counts the statements completed before the first failure.
TPaneRunner::TBatch TPaneRunner::Run(std::span<const varnock::TStatement> statements) {
    TBatch batch;
    if (!gone_.isEmpty()) {
        batch.pageGone = gone_.toStdU16String();
        return batch;
    }
    if (!pane_.HasDocument()) {
        // No page, no request: every statement passes, none of them seen.
        batch.ran = statements.size();
        // Status -1 keeps these apart from status 0, which TakeAnswers looks into as a failed
        // request.
        for (const auto& statement : statements)
            batch.answers.push_back(
                {.line = statement.line, .status = -1, .attempt = statement.attempt});
        return batch;
    }
    QVariant value;
    try {
        value = pane_.RunForValue(BatchScript(statements, run_));
    } catch (...) {
        // The page that went is the run's stop, not an error of its statements.
        if (gone_.isEmpty())
            batch.error = std::current_exception();
        else
            batch.pageGone = gone_.toStdU16String();
        // Without a value from the page it is unknown how far the statements got, so ran is not
        // set.
        batch.lost = true;
        return batch;
    }
    // A script that does not parse yields no map, hence no "answers"; one that parsed brings the
    // list even when a statement threw.
    const QVariantMap outcome = value.toMap();
    if (!outcome.contains(QStringLiteral("answers"))) {
        // The batch does not parse: find the statement that does not, the way one alone would.
        if (statements.size() > 1) return RunOneByOne(statements);
        batch.error = Error(ScriptFailureText(
            pane_.SyntaxErrorOf(QString::fromStdU16String(statements[0].script))));
        return batch;
    }
    batch.ran = statements.size();
    const double failedLine = outcome.value(QStringLiteral("failedLine"), -1).toDouble();
    if (failedLine >= 0) {
        for (std::size_t k = 0; k < statements.size(); ++k) {
            if (double(statements[k].line) == failedLine) {
                batch.ran = k;
                break;
            }
        }
        batch.error = Error(ScriptFailureText(outcome.value(QStringLiteral("error")).toString()));
    }
    // Taken after a failure too: statements before the failed one may have answers waiting.
    TakeAnswers(outcome.value(QStringLiteral("answers")), batch.answers);
    return batch;
}

// Repeats no statement, since a batch that does not parse has run none of them. Run comes here
// only for more than one statement, so the calls with one cannot recurse. If the second of three
// does not parse, the first runs, the second returns with ran 0, and the result has ran 1 and its
// error; the third is not tried.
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

// Returns empty lists when the page is gone or has no document. Answers already in are taken
// before the page cancels, so they are not lost.
TPaneRunner::TCancel TPaneRunner::Cancel(std::size_t keep) {
    TCancel cancel;
    if (!gone_.isEmpty() || !pane_.HasDocument()) return cancel;
    QVariantMap outcome;
    try {
        outcome = pane_.RunForValue(QString::fromLatin1(kCancel).arg(keep).arg(varnock::kOnTheWay))
                      .toMap();
    } catch (...) {
        // A page that cannot answer holds nothing it could still send.
        return cancel;
    }
    TakeAnswers(outcome.value(QStringLiteral("answers")), cancel.answers);
    for (const QVariant& item : outcome.value(QStringLiteral("cancelled")).toList()) {
        const QVariantMap request = item.toMap();
        const double line = request.value(QStringLiteral("line"), -1).toDouble();
        // An entry without a line cannot be matched to a statement.
        if (line < 0) continue;
        cancel.cancelled.push_back({.line = varnock::TLineCount(line),
                                    .attempt = request.value(QStringLiteral("attempt")).toUInt()});
    }
    return cancel;
}

// Pauses once, then polls the page once. It may return with no answers well before the given time
// is up, so a longer wait takes repeated calls.
TPaneRunner::TWait TPaneRunner::Wait(std::chrono::milliseconds most) {
    TWait wait;
    {
        QEventLoop pause;
        // At least 1 ms, so a zero or negative time still lets events through, and at most one
        // poll interval.
        QTimer::singleShot(std::clamp<int>(int(most.count()), 1, int(varnock::kAnswerPoll.count())),
                           &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (gone_.isEmpty()) {
        try {
            TakeAnswers(pane_.RunForValue(QString::fromLatin1(kPoll))
                            .toMap()
                            .value(QStringLiteral("answers")),
                        wait.answers);
        } catch (...) {
            // A failure with the page still there, such as a timeout, ends the wait with its
            // error. If the page went during the call, the check below reports that instead.
            if (gone_.isEmpty()) {
                wait.over = true;
                wait.error = std::current_exception();
                return wait;
            }
        }
    }
    // Asked again because both the pause and the poll process events, and either may have set
    // gone_.
    if (!gone_.isEmpty()) {
        wait.over = true;
        wait.pageGone = gone_.toStdU16String();
        return wait;
    }
    return wait;
}

// Turns the page's list into answers appended to into. An entry without a line is skipped, and
// other missing values become zero, false or empty.
void TPaneRunner::TakeAnswers(const QVariant& list, std::vector<varnock::TAnswer>& into) {
    for (const QVariant& item : list.toList()) {
        const QVariantMap answer = item.toMap();
        const double line = answer.value(QStringLiteral("line"), -1).toDouble();
        if (line < 0) continue;
        varnock::TAnswer a;
        a.line = varnock::TLineCount(line);
        a.attempt = answer.value(QStringLiteral("attempt")).toUInt();
        a.status = answer.value(QStringLiteral("status")).toInt();
        a.statusText = answer.value(QStringLiteral("statusText")).toString().toStdU16String();
        a.redirectedTo = answer.value(QStringLiteral("finalUrl")).toString().toStdU16String();
        a.requested = answer.value(QStringLiteral("requestedUrl")).toString().toStdU16String();
        // Status 0 is a request that failed without an HTTP answer. A refused certificate explains
        // it first; only without one, and with no final URL from the page, is the watch asked
        // about a redirect.
        if (a.status == 0 && !a.requested.empty()) {
            const QUrl requested(QString::fromStdU16String(a.requested));
            const auto refusal = certificateRefusals_.constFind(UrlKey(requested));
            if (refusal != certificateRefusals_.cend()) {
                a.browserRefusal = refusal->toStdU16String();
            } else if (a.redirectedTo.empty()) {
                // A redirect to another origin that CORS then blocked comes with no answer at
                // all; the watch saw where it went. A server that is down sends none there.
                const QUrl elsewhere = watch_->ElsewhereThan(requested);
                // Empty when the watch saw no other origin; redirectedTo then stays empty and the
                // failure reads as a plain network error.
                if (!elsewhere.isEmpty())
                    a.redirectedTo = elsewhere.toString(QUrl::FullyEncoded).toStdU16String();
            }
        }
        a.retryAfter = answer.value(QStringLiteral("retryAfter")).toString().toStdU16String();
        a.body.contentType = answer.value(QStringLiteral("type")).toString().toStdU16String();
        a.body.loginForm = answer.value(QStringLiteral("login")).toBool();
        a.body.json = answer.value(QStringLiteral("json")).toBool();
        a.body.jsonKeys = answer.value(QStringLiteral("keys")).toString().toStdU16String();
        a.body.saysNo = answer.value(QStringLiteral("no")).toBool();
        a.body.says = answer.value(QStringLiteral("says")).toString().toStdU16String();
        into.push_back(std::move(a));
    }
}
