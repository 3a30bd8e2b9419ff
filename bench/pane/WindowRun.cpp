/*
 * Measures one run through the real window. Constructing a TBench starts the development server,
 * puts the proxy or nginx in front of it when asked and logs in; a failure is kept in error_, so
 * Error() has to be read before Run(). Run() fills in the pairs, clicks, and gathers times,
 * reports and what the server holds. The Stop methods belong after it, as they end what the window
 * talks through.
 */
#include "WindowRun.h"

#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <cstdio>
#include <functional>

#include "WebBrowser.h"

using namespace varnock::testing;

namespace {

bool LoadAndWait(TWebBrowser* pane, const std::function<void()>& start) {
    // The spy connects before the load begins, and wait() looks for a signal that arrives after it
    // is called, so `start` must only set the load going. A timeout and a failed load both give
    // false.
    QSignalSpy loaded(pane->page(), &QWebEnginePage::loadFinished);
    start();
    return loaded.wait(kTimeoutMs) && loaded.last().first().toBool();
}

}  // namespace

double PeakMb(qint64 pid) {
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The value after the label is in kB: 204800 kB give 200 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double ThreadCpuMs() {
    // This clock stands still while the thread sleeps. 2 s and 500000000 ns give 2500 ms.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double MainThreadCpuMs(qint64 pid) {
    // A main thread's id equals its process's, so one number fills both places.
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return -1;
    // The name can itself hold spaces and parentheses, so fields are counted from behind the last
    // one.
    const QByteArray text = stat.readAll();
    // After the name in parentheses: state, then utime and stime as fields 12 and 13.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // Adds user and system time, both in clock ticks: at 100 ticks a second, 250 ticks are 2500
    // ms.
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Members are destroyed in reverse order of declaration: the window goes before nginx and the
// proxy, and those before the server they forward to.
TBench::TBench(const TRunSetup& setup, const QStringList& serverArguments,
               const TTestCertificate* certificate)
    : setup_(setup), server_(serverArguments), observer_(server_) {
    if (server_.LoginUrl().isEmpty()) {
        error_ = QStringLiteral("the development server did not start");
        return;
    }
    const QString loginUrl = LoginUrl(certificate);
    if (loginUrl.isEmpty()) return;
    if (!LogIn(loginUrl)) {
        error_ = QStringLiteral("could not log in at ") + loginUrl;
        return;
    }
    QTest::qWait(200);
}

QString TBench::LoginUrl(const TTestCertificate* certificate) {
    // The certificate comes first: with nginx set up as well, only the proxy starts.
    if (certificate) {
        proxy_.emplace(*certificate, server_.Url(QStringLiteral("/")).port(),
                       QStringLiteral("proxy"));
        if (proxy_->Port() == 0) {
            error_ = proxy_->Error();
            return {};
        }
        return QStringLiteral("https://127.0.0.1:%1/login").arg(proxy_->Port());
    }
    if (!setup_.nginx) return server_.LoginUrl();
    if (TNginx::Program().isEmpty()) {
        error_ = QStringLiteral("nginx is not installed (scripts/setup installs nginx-light)");
        return {};
    }
    nginx_.emplace(server_.Url(QStringLiteral("/")), *setup_.nginx);
    if (!nginx_->Ready()) {
        error_ = QStringLiteral("nginx did not start");
        return {};
    }
    return nginx_->Url(QStringLiteral("/login"));
}

bool TBench::LogIn(const QString& loginUrl) {
    w_.Show();
    auto* pane = w_.wbOstrane;
    w_.edtURL->setText(loginUrl);
    // Waits for two loads in turn, the login page and the one its form leads to. The form is left
    // alone when the first load fails.
    return LoadAndWait(pane, [&] { QTest::mouseClick(w_.btnNavigate, Qt::LeftButton); }) &&
           LoadAndWait(pane, [&] {
               PageValue(pane, QStringLiteral("username.value = '%1'; password.value = '%2'; "
                                              "document.forms[0].submit()")
                                   .arg(TDevServer::kUser, server_.Password()));
           });
}

qsizetype TBench::Held() {
    const auto relations = observer_.Relations();
    return relations ? qsizetype(relations->size()) : qsizetype(-1);
}

TRun TBench::Run() {
    QStringList text;
    // The left numbers all differ, so each line is a relation of its own, while the right ones
    // repeat after 97: i = 97 gives 100097;2000.
    for (int i = 0; i < setup_.pairs; ++i)
        text << QStringLiteral("%1;%2").arg(100000 + i).arg(2000 + i % 97);
    w_.mmoList->setPlainText(text.join(u'\n'));
    text.clear();

    TRun run;
    // Installed before the click, so the log covers the whole run. On failure `ok` stays false and
    // `held` stays -1.
    if (setup_.logRequests && !TRequestLog::Install(w_.wbOstrane)) {
        run.report = QStringLiteral("the page's requests could not be logged");
        run.reported = true;
        return run;
    }
    const double cpuBefore = ThreadCpuMs();
    const qint64 renderer = w_.wbOstrane->page()->renderProcessPid();
    const double rendererBefore = MainThreadCpuMs(renderer);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w_.btnRelate, Qt::LeftButton);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.cpuMs = ThreadCpuMs() - cpuBefore;
    if (rendererBefore >= 0) run.rendererCpuMs = MainThreadCpuMs(renderer) - rendererBefore;
    run.reported = !w_.reports.isEmpty();
    if (run.reported) run.report = w_.reports.first().text;
    // Asked only after the times are taken, so these queries do not count in them.
    run.held = Held();
    run.stats = observer_.Stats();
    run.ok = run.held == setup_.pairs && !run.reported;
    if (setup_.logRequests) run.requests = TRequestLog::Read(w_.wbOstrane);
    return run;
}

std::optional<int> TBench::StopNginx() {
    if (!nginx_) return std::nullopt;
    nginx_->Stop();
    return nginx_->Refused();
}

std::optional<THttp2Proxy::TCount> TBench::StopProxy() {
    if (!proxy_) return std::nullopt;
    return proxy_->Stop(QStringLiteral("/term/object/"));
}

void PrintRun(const char* label, const TRun& run) {
    std::printf("(a) run through the window%s, click to last answer: %.0f ms; server held %lld\n",
                label, run.ms, (long long)run.held);
    if (run.stats)
        std::printf("    the server got %lld relate requests, at most %lld at once\n",
                    (long long)run.stats->relateRequests, (long long)run.stats->peakRelating);
    if (run.reported) std::printf("    report: %s\n", qPrintable(run.report.simplified()));
}

bool PrintProxyCount(TBench& bench) {
    const auto count = bench.StopProxy();
    if (!count) return true;
    std::printf("HTTP/2: %d of %d relate requests through the proxy\n", count->h2, count->all);
    // No requests at all is a failure too: 0 of 0 would otherwise pass though the run had gone
    // around the proxy.
    return count->all > 0 && count->h2 == count->all;
}
