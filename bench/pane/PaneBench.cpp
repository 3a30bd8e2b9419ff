// How long a user waits for a bulk run of many pairs, against the browser's own floor: the
// real window and browser pane, the development server over loopback HTTP, the real jQuery.
//   varnock_pane_bench [PAIRS] [--answer-delay MS] [--busy-every K] [--rate-limit R]
//                      [--session-requests N] [--run-only] [--accessibility]
// (run with QT_QPA_PLATFORM=offscreen where there is no display). Prints
//   (a) the run through the window, from the click to the last answer;
//   (b) the same number of requests made inside the page by a loop of $.ajax that keeps at
//       most 256 outstanding and sends the next as each answer comes;
// the UI thread's time per line, the peak resident memory (VmHWM) of this process and of the
// renderer, and as its last line "run/in-page: R" with R = a / b. --run-only leaves (b) out,
// for the memory figures of a long run, and for a busy server, whose refusals (b) would count.
// --accessibility runs with the engine's accessibility on, as for a user with a screen reader.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "WebBrowser.h"
#include "WindowFixture.h"

using namespace varnock::testing;

namespace {

bool LoadAndWait(TWebBrowser* pane, const std::function<void()>& start) {
    QSignalSpy loaded(pane->page(), &QWebEnginePage::loadFinished);
    start();
    return loaded.wait(kTimeoutMs) && loaded.last().first().toBool();
}

// Peak resident memory in MB, from /proc/PID/status.
double PeakMb(qint64 pid) {
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Relates `count` pairs from term key `first` on, inside the page, at most 256 at a time.
constexpr auto kInPageLoop = R"JS((function (base, first, count) {
  var next = 0, open = 0, done = 0, failed = 0, started = performance.now();
  window.benchResult = null;
  function url(i) {
    return base + '/term/object/relateObject.spg?termKey=' + (first + i) + '&objectKey=' + (2000 + i % 97);
  }
  function pump() {
    while (open < 256 && next < count) {
      ++open;
      $.ajax({ url: url(next++) }).always(function (a, b, c) {
        var x = c && c.status !== undefined ? c : a;
        if (!(x.status >= 200 && x.status < 300)) ++failed;
        --open; ++done;
        if (done === count) window.benchResult = [performance.now() - started, failed];
        else pump();
      });
    }
  }
  pump();
  return 1;
}))JS";

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 2000;
    QStringList serverArguments;
    bool runOnly = false;
    bool accessibility = false;
    for (int i = 2; i < argc; ++i) {
        const bool serverOption = std::strcmp(argv[i], "--answer-delay") == 0 ||
                                  std::strcmp(argv[i], "--busy-every") == 0 ||
                                  std::strcmp(argv[i], "--rate-limit") == 0 ||
                                  std::strcmp(argv[i], "--session-requests") == 0;
        if (serverOption && i + 1 < argc) {
            serverArguments << QString::fromLatin1(argv[i]) << QString::fromLatin1(argv[i + 1]);
            ++i;
        } else if (std::strcmp(argv[i], "--run-only") == 0)
            runOnly = true;
        else if (std::strcmp(argv[i], "--accessibility") == 0)
            accessibility = true;
    }
    PrepareTestBrowserEngine();
    if (accessibility) ExposePagesToAssistiveTechnology();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    TDevServer server(serverArguments);
    if (server.LoginUrl().isEmpty()) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    TWindow w;
    w.Show();
    auto* pane = w.wbOstrane;

    w.edtURL->setText(server.LoginUrl());
    if (!LoadAndWait(pane, [&] { QTest::mouseClick(w.btnNavigate, Qt::LeftButton); }) ||
        !LoadAndWait(pane, [&] {
            PageValue(pane, QStringLiteral("username.value = '%1'; password.value = '%2'; "
                                           "document.forms[0].submit()")
                                .arg(TDevServer::kUser, server.Password()));
        })) {
        std::fprintf(stderr, "could not log in\n");
        return 1;
    }
    QTest::qWait(200);

    QStringList text;
    for (int i = 0; i < pairs; ++i)
        text << QStringLiteral("%1;%2").arg(100000 + i).arg(2000 + i % 97);
    w.mmoList->setPlainText(text.join(u'\n'));
    text.clear();

    TServerObserver observer(server);
    const auto count = [&] {
        const auto relations = observer.Relations();
        return relations ? qsizetype(relations->size()) : qsizetype(-1);
    };

    // (a) The run, from the click until it returns, which is after the last answer.
    const double cpuBefore = ThreadCpuMs();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w.btnRelate, Qt::LeftButton);
    const double runMs = double(clock.nsecsElapsed()) / 1e6;
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    const bool reported = !w.reports.isEmpty();
    const qsizetype afterRun = count();
    const double varnockMb = PeakMb(0);
    const double rendererMb = PeakMb(pane->page()->renderProcessPid());

    if (runOnly) {
        std::printf("pairs: %d, server: %s, bar: %zu of %zu%s\n", pairs,
                    serverArguments.isEmpty() ? "as is" : qPrintable(serverArguments.join(u' ')),
                    w.pbFeedback->Value(), w.pbFeedback->Max(), reported ? ", with a report" : "");
        std::printf("(a) run through the window, click to last answer: %.0f ms; server held %lld\n",
                    runMs, (long long)afterRun);
        std::printf("UI thread: %.1f us per line\n", 1000.0 * cpuMs / pairs);
        std::printf("peak resident (VmHWM) after the run: varnock %.0f MB, renderer %.0f MB\n",
                    varnockMb, rendererMb);
        return afterRun == pairs && !reported ? 0 : 1;
    }

    // (b) The browser's floor: the same number of requests from a loop inside the page.
    const double loopCpuBefore = ThreadCpuMs();
    const QString base = w.edtURL->text();
    PageValue(pane, QString::fromLatin1(kInPageLoop) +
                        QStringLiteral("('%1', %2, %3)").arg(base).arg(900000000).arg(pairs));
    // Polled from a running event loop: QTest::qWait sleeps between its rounds, and the
    // browser's side of every request waits for this thread.
    auto result = std::make_shared<QVariantList>();
    {
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            pane->page()->runJavaScript(QStringLiteral("window.benchResult"),
                                        [result, waiting](const QVariant& value) {
                                            if (!value.toList().isEmpty()) *result = value.toList();
                                            if (!result->isEmpty() && waiting) waiting->quit();
                                        });
        });
        poll.start(10);
        loop.exec();
    }
    const double loopCpuMs = ThreadCpuMs() - loopCpuBefore;
    const double inPageMs = result->value(0).toDouble();
    const int inPageFailed = result->value(1).toInt();
    const qsizetype afterLoop = count();

    const bool allArrived = afterRun == pairs && afterLoop == 2 * pairs && inPageFailed == 0;
    std::printf("pairs: %d, server: %s, bar: %zu of %zu%s\n", pairs,
                serverArguments.isEmpty() ? "as is" : qPrintable(serverArguments.join(u' ')),
                w.pbFeedback->Value(), w.pbFeedback->Max(), reported ? ", with a report" : "");
    std::printf("(a) run through the window, click to last answer: %.0f ms; server held %lld\n",
                runMs, (long long)afterRun);
    std::printf("(b) in-page loop, at most 256 outstanding: %.0f ms; server held %lld more\n",
                inPageMs, (long long)(afterLoop - afterRun));
    std::printf("UI thread: %.1f us per line in (a), %.1f us per request in (b)\n",
                1000.0 * cpuMs / pairs, 1000.0 * loopCpuMs / pairs);
    std::printf("peak resident (VmHWM) after the run: varnock %.0f MB, renderer %.0f MB\n",
                varnockMb, rendererMb);
    if (!allArrived) std::printf("NOT every request arrived\n");
    std::printf("run/in-page: %.2f\n", inPageMs > 0 ? runMs / inPageMs : 0.0);
    return allArrived && !reported ? 0 : 1;
}
