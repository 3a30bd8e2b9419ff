// How long a user waits for a bulk run of many pairs, against the browser's own floor: the
// real window and browser pane, the development server over loopback, the real jQuery.
// Run with QT_QPA_PLATFORM=offscreen where there is no display; --help lists the options.
// Prints
//   (a) the run through the window, from the click to the last answer;
//   (b) the same number of requests made inside the page by a loop that keeps some outstanding
//       and sends the next as each answer comes, with $.ajax or fetch and as many outstanding
//       as is fastest on this engine, started and watched so that it waits for nobody;
// the UI thread's time per line, the peak resident memory (VmHWM) of this process and of the
// renderer, and as its last line "run/in-page: R" with R = a / b.
// With --rows, runs each row of busy and limiting servers in turn instead (Rows.cpp's table) and
// prints for each its time against its floor or plain run, its goal, and PASS or MISS.
// The window's run is in WindowRun.cpp, the in-page loop in InPageLoop.cpp, the rows in Rows.cpp.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Http2Proxy.h"
#include "InPageLoop.h"
#include "Rows.h"
#include "TestSupport.h"
#include "WindowRun.h"

using namespace varnock::testing;

namespace {

constexpr auto kUsage = R"(Usage: varnock_pane_bench [PAIRS] [options]

  PAIRS                   pairs to relate (default 2000)
  --answer-delay MS       the server waits MS milliseconds before each answer
  --busy-every K          the server answers every K-th request 503 with Retry-After: 1;
                          the run is then measured without it and with it, and (b) is left
                          out, since the loop in the page does not send again
  --rate-limit R          the server answers 503 to relate requests beyond R a second, as
                          nginx's limit_req does (the server's own limiter, without burst)
  --session-requests N    the server's login lasts N requests
  --nginx-limit R         Debian's nginx in front of the server, with limit_req at R a second
                          (burst 20, nodelay) and its 503; prints the run's time against the
                          floor (pairs / R) and the requests nginx refused; (b) is left out
  --nginx-status S        with --nginx-limit: nginx refuses with S (429, say) instead
  --rows                  run every row of busy and limiting servers, one after another,
                          and print each with its goal and PASS or MISS (see below)
  --row KEY               with --rows: only this row (and the plain run that rows compare
                          with); may be given more than once
  --main-ms MS            with --rows: today's time of the plain row, which it must not
                          exceed by more than 5 %
  --row-pairs N           with --rows: every row relates N pairs, the plain row too, to see
                          how a goal holds in a longer or shorter run
  --request-log PREFIX    with --rows: writes the requests of each row's last run to
                          PREFIX.KEY, one a line: when the page started it and when it
                          ended (ms, the page's clock), the status and the term key
  --http2                 nghttpx, with a certificate made for this run, in front of the
                          server: the pane speaks HTTP/2 over TLS and trusts that one key
  --in-page CALL:N        (b) with CALL (ajax or fetch) and N outstanding, in place of
                          the way that is fastest on this engine
  --run-only              leave (b) out, for the memory figures of a long run
  --accessibility         run with the engine's accessibility on, as for a screen reader
  --help                  show this help
)";

struct TOptions {
    TRunSetup run;
    // Passed on to the development server; busy-every apart, so that a run can go without it.
    QStringList server;
    QString busyEvery;
    QString answerDelay = QStringLiteral("0");
    bool refusing = false;  // the server is told to refuse some requests
    bool http2 = false;
    bool runOnly = false;
    bool runRows = false;
    TRowsOptions rows;
    TInPageWay inPage = FastestInPageWay();
    bool accessibility = false;
};

std::optional<TOptions> ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool valued = arg == u"--answer-delay" || arg == u"--busy-every" ||
                            arg == u"--rate-limit" || arg == u"--session-requests";
        if (valued && i + 1 < argc) {
            const QString value = QString::fromLocal8Bit(argv[++i]);
            if (arg == u"--busy-every") {
                options.busyEvery = value;
                options.refusing = true;
                continue;
            }
            if (arg == u"--answer-delay")
                options.answerDelay = value;
            else
                options.refusing = true;
            options.server << arg << value;
        } else if ((arg == u"--nginx-limit" || arg == u"--nginx-status") && i + 1 < argc) {
            const int value = QString::fromLocal8Bit(argv[++i]).toInt();
            if (value <= 0) return std::nullopt;
            if (!options.run.nginx) options.run.nginx.emplace(TNginxLimit{.rate = 0});
            (arg == u"--nginx-limit" ? options.run.nginx->rate : options.run.nginx->status) = value;
        } else if (arg == u"--rows") {
            options.runRows = true;
        } else if (arg == u"--row" && i + 1 < argc) {
            options.rows.only << QString::fromLocal8Bit(argv[++i]);
        } else if (arg == u"--main-ms" && i + 1 < argc) {
            options.rows.mainMs = QString::fromLocal8Bit(argv[++i]).toDouble();
            if (options.rows.mainMs <= 0) return std::nullopt;
        } else if (arg == u"--row-pairs" && i + 1 < argc) {
            options.rows.pairs = QString::fromLocal8Bit(argv[++i]).toInt();
            if (options.rows.pairs <= 0) return std::nullopt;
        } else if (arg == u"--request-log" && i + 1 < argc) {
            options.rows.requestLogs = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == u"--http2") {
            options.http2 = true;
        } else if (arg == u"--in-page" && i + 1 < argc) {
            const auto way = InPageWayOf(QString::fromLocal8Bit(argv[++i]));
            if (!way) return std::nullopt;
            options.inPage = *way;
        } else if (arg == u"--run-only") {
            options.runOnly = true;
        } else if (arg == u"--accessibility") {
            options.accessibility = true;
        } else if (i == 1 && !arg.isEmpty() && arg[0].isDigit()) {
            options.run.pairs = arg.toInt();
        } else {
            return std::nullopt;
        }
    }
    if (options.run.pairs <= 0 ||
        (options.run.nginx && (options.run.nginx->rate <= 0 || options.http2)))
        return std::nullopt;
    return options;
}

// One run against a server of its own with these arguments; nothing when it cannot start.
std::optional<TRun> RunAgainst(const TOptions& options, const QStringList& serverArguments,
                               const TTestCertificate* certificate, bool& overH2) {
    TBench bench(options.run, serverArguments, certificate);
    if (!bench.Error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(bench.Error()));
        return std::nullopt;
    }
    const TRun run = bench.Run();
    overH2 = PrintProxyCount(bench) && overH2;
    return run;
}

// The run without --busy-every and then with it.
int CompareBusy(const TOptions& options, const TTestCertificate* certificate) {
    bool overH2 = true;
    const auto plain = RunAgainst(options, options.server, certificate, overH2);
    if (!plain) return 1;
    const auto busy = RunAgainst(
        options, options.server + QStringList{QStringLiteral("--busy-every"), options.busyEvery},
        certificate, overH2);
    if (!busy) return 1;
    std::printf("pairs: %d, answer delay: %s ms%s\n", options.run.pairs,
                qPrintable(options.answerDelay), options.http2 ? ", over HTTP/2" : "");
    PrintRun(" without --busy-every", *plain);
    PrintRun(qPrintable(QStringLiteral(" with --busy-every %1").arg(options.busyEvery)), *busy);
    if (!plain->ok || !busy->ok) std::printf("NOT every pair arrived, or a report came\n");
    std::printf("busy/plain: %.2f\n", plain->ms > 0 ? busy->ms / plain->ms : 0.0);
    return plain->ok && busy->ok && overH2 ? 0 : 1;
}

// "pairs: 1000, answer delay: 0 ms, bar: 1000 of 1000", the line that heads a plain run.
void PrintHead(const TOptions& options, TWindow& w, const TRun& run) {
    std::printf("pairs: %d, answer delay: %s ms%s, bar: %zu of %zu%s\n", options.run.pairs,
                qPrintable(options.answerDelay), options.http2 ? ", over HTTP/2" : "",
                w.pbFeedback->Value(), w.pbFeedback->Max(), run.reported ? ", with a report" : "");
}

// Through nginx's limit: the time against the rate's floor, and nginx's refusals.
int PrintNginxRun(const TOptions& options, TBench& bench, const TRun& run) {
    const int pairs = options.run.pairs;
    const int refused = bench.StopNginx().value_or(-1);
    const double floorMs = 1000.0 * pairs / options.run.nginx->rate;
    std::printf(
        "pairs: %d, through nginx's limit_req at %d a second (burst 20, nodelay, "
        "status %d)\n",
        pairs, options.run.nginx->rate, options.run.nginx->status);
    PrintRun("", run);
    std::printf("run: %.1f s, floor (pairs / rate): %.1f s, run/floor: %.2f\n", run.ms / 1000.0,
                floorMs / 1000.0, run.ms / floorMs);
    std::printf("nginx refused %d requests: %.1f %% of the pairs\n", refused,
                100.0 * refused / pairs);
    return run.ok && refused >= 0 ? 0 : 1;
}

void PrintPeaks(TBench& bench, double varnockMb) {
    std::printf("peak resident (VmHWM) after the run: varnock %.0f MB, renderer %.0f MB\n",
                varnockMb, PeakMb(bench.Window().wbOstrane->page()->renderProcessPid()));
}

// (b) The browser's floor: the same number of requests from a loop inside the page, then the
// figures of both.
int CompareInPage(const TOptions& options, TBench& bench, const TRun& run, double varnockMb) {
    TWindow& w = bench.Window();
    const int pairs = options.run.pairs;
    const double loopCpuBefore = ThreadCpuMs();
    const qint64 renderer = w.wbOstrane->page()->renderProcessPid();
    const double loopRendererBefore = MainThreadCpuMs(renderer);
    const std::optional<TInPageResult> loop =
        RunInPageLoop(w.wbOstrane->page(), w.edtURL->text(), 900000000, pairs, options.inPage);
    const double loopCpuMs = ThreadCpuMs() - loopCpuBefore;
    const double loopRendererMs = MainThreadCpuMs(renderer) - loopRendererBefore;
    const double inPageMs = loop ? loop->ms : 0;
    const qsizetype afterLoop = bench.Held();

    const bool allArrived = run.ok && afterLoop == 2 * pairs && loop && loop->failed == 0;
    PrintHead(options, w, run);
    PrintRun("", run);
    std::printf("(b) in-page loop, %s, at most %d outstanding: %.0f ms; server held %lld more\n",
                options.inPage.call == u"ajax" ? "$.ajax" : "fetch", options.inPage.outstanding,
                inPageMs, (long long)(afterLoop - run.held));
    std::printf("UI thread: %.1f us per line in (a), %.1f us per request in (b)\n",
                1000.0 * run.cpuMs / pairs, 1000.0 * loopCpuMs / pairs);
    if (run.rendererCpuMs >= 0 && loopRendererBefore >= 0)
        std::printf("renderer's main thread: %.1f us per line in (a), %.1f us per request in (b)\n",
                    1000.0 * run.rendererCpuMs / pairs, 1000.0 * loopRendererMs / pairs);
    PrintPeaks(bench, varnockMb);
    const bool h2 = PrintProxyCount(bench);
    if (!allArrived) std::printf("NOT every request arrived\n");
    std::printf("run/in-page: %.2f\n", inPageMs > 0 ? run.ms / inPageMs : 0.0);
    return allArrived && h2 ? 0 : 1;
}

// One run through the window, with (b) where the loop in the page can match it.
int RunOnce(const TOptions& options, const TTestCertificate* certificate) {
    TBench bench(options.run, options.server, certificate);
    if (!bench.Error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(bench.Error()));
        return 1;
    }
    const TRun run = bench.Run();
    const double varnockMb = PeakMb(0);
    if (options.run.nginx) return PrintNginxRun(options, bench, run);
    // The loop in the page does not send again, so it says nothing of a refusing server.
    if (!options.runOnly && !options.refusing) return CompareInPage(options, bench, run, varnockMb);
    PrintHead(options, bench.Window(), run);
    PrintRun("", run);
    std::printf("UI thread: %.1f us per line\n", 1000.0 * run.cpuMs / options.run.pairs);
    PrintPeaks(bench, varnockMb);
    return run.ok && PrintProxyCount(bench) ? 0 : 1;
}

void PrintUsage(std::FILE* out) {
    std::fputs(kUsage, out);
    std::fputc('\n', out);
    PrintRowsHelp(out);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
    }
    const std::optional<TOptions> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        PrintUsage(stderr);
        return 2;
    }
    const TOptions& options = *parsed;
    PrepareTestBrowserEngine();
    if (options.accessibility) ExposePagesToAssistiveTechnology();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // The engine reads its flags when the first page is made. This bench's own key is the only
    // one trusted without a question; nothing else about certificates changes.
    std::optional<TTestCertificate> certificate;
    if (options.http2) {
        certificate.emplace();
        if (!certificate->Made()) {
            std::fprintf(stderr, "no test certificate: %s\n", qPrintable(certificate->Error()));
            return 1;
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                    " --ignore-certificate-errors-spki-list=" + certificate->SpkiHash().toLatin1());
    }
    const TTestCertificate* trusted = certificate ? &*certificate : nullptr;

    if (options.runRows) return RunRows(options.rows);
    if (!options.busyEvery.isEmpty()) return CompareBusy(options, trusted);
    return RunOnce(options, trusted);
}
