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
// With --rows, runs each row of busy and limiting servers in turn instead (see Rows) and
// prints for each its time against its floor or plain run, its goal, and PASS or MISS.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "Http2Proxy.h"
#include "Nginx.h"
#include "RequestLog.h"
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

// How the page itself sends the requests of (b): its jQuery or its fetch, and how many of them
// it keeps outstanding.
struct TInPageWay {
    QString call;  // "ajax" or "fetch"
    int outstanding = 0;
};

// The way measured fastest, 2,000 pairs with and without --answer-delay 20 over HTTP/1.1, on
// Qt 6.4 and Qt 6.8 alike: fetch costs the renderer's main thread less than $.ajax, and 16
// outstanding are as fast as more at the browser's 6 connections to a server.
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

// CPU time in ms of the main thread of process `pid`, where a page's scripts run; -1 when
// unknown. Less swayed by the load of the machine than the time on the clock.
double MainThreadCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // After the name in parentheses: state, then utime and stime as fields 12 and 13.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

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

Rows (KEY: server; goal). Every row also asks that every line is held, no report shows, and
each line is accepted once:
  plain: no limit, no fault, 3 rounds, the median; <= 1.05 x --main-ms
  busy50: every 50th answer "503, Retry-After: 1"; <= 1.5 x plain + 2 s
  busy25: every 25th answer "503, Retry-After: 2"; <= 1.5 x plain + 2 s
  busy25-random: one answer in 25 at random "503, Retry-After: 2"; the same
  wiki: 429 with Retry-After: 1 above 40 requests in a second (a counter a second, as a
        wiki's), every 25th "503, Retry-After: 2"; <= 1.3 x the floor (pairs / 40 s)
  wiki-bucket: the same answers from a limiter of 40/s without a burst (nginx's nodelay:
        a request within 1/40 s of the last one taken is refused); <= 1.3 x the floor
  nginx-*: Debian's nginx, limit_req 20/s (no burst, burst 20 nodelay, burst 20 delayed; 503
        or 429); <= 1.2 x the floor (pairs / 20 s), <= 10 % of the pairs refused
  limiter: the development server's limiter, 100/s, no burst; <= 1.2 x the floor
  maintenance: every answer "503, Retry-After: 5" for 10 s from the 1000th request; <= 20
        requests sent into it beyond those under way, <= (plain + 15 s) x 1.15
  outage: connections refused for 10 s from the 1000th request; <= 20 attempts beyond those
        under way
)";

struct TOptions {
    int pairs = 2000;
    // Passed on to the development server; busy-every apart, so that a run can go without it.
    QStringList server;
    QString busyEvery;
    QString answerDelay = QStringLiteral("0");
    bool refusing = false;  // the server is told to refuse some requests
    bool http2 = false;
    std::optional<TNginxLimit> nginx;
    bool runOnly = false;
    // Every request of the run is logged in the page (RequestLog.h).
    bool logRequests = false;
    bool rows = false;
    QStringList onlyRows;
    double mainMs = 0;
    int rowPairs = 0;     // 0: each row's own
    QString requestLogs;  // with --rows: where each row's requests go, as PREFIX.KEY
    TInPageWay inPage = FastestInPageWay();
    bool accessibility = false;
};

// What one run through the window did.
struct TRun {
    double ms = 0;
    double cpuMs = 0;
    double rendererCpuMs = -1;
    qsizetype held = -1;
    // Relate requests the server got, resends included, and the most under way at once.
    std::optional<TServerObserver::TStats> stats;
    bool reported = false;
    QString report;
    bool ok = false;
    // With logRequests: what the run sent, in the page's order.
    std::optional<QList<TRequestLog::TRequest>> requests;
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
            if (!options.nginx) options.nginx.emplace(TNginxLimit{.rate = 0});
            (arg == u"--nginx-limit" ? options.nginx->rate : options.nginx->status) = value;
        } else if (arg == u"--rows") {
            options.rows = true;
        } else if (arg == u"--row" && i + 1 < argc) {
            options.onlyRows << QString::fromLocal8Bit(argv[++i]);
        } else if (arg == u"--main-ms" && i + 1 < argc) {
            options.mainMs = QString::fromLocal8Bit(argv[++i]).toDouble();
            if (options.mainMs <= 0) return std::nullopt;
        } else if (arg == u"--row-pairs" && i + 1 < argc) {
            options.rowPairs = QString::fromLocal8Bit(argv[++i]).toInt();
            if (options.rowPairs <= 0) return std::nullopt;
        } else if (arg == u"--request-log" && i + 1 < argc) {
            options.requestLogs = QString::fromLocal8Bit(argv[++i]);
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
            options.pairs = arg.toInt();
        } else {
            return std::nullopt;
        }
    }
    if (options.pairs <= 0 || (options.nginx && (options.nginx->rate <= 0 || options.http2)))
        return std::nullopt;
    return options;
}

// The server, the proxy in front of it if asked for, and a logged-in window.
class TBench {
public:
    TBench(const TOptions& options, const QStringList& serverArguments,
           const TTestCertificate* certificate)
        : options_(options), server_(serverArguments), observer_(server_) {
        if (server_.LoginUrl().isEmpty()) {
            error_ = QStringLiteral("the development server did not start");
            return;
        }
        QString loginUrl = server_.LoginUrl();
        if (certificate) {
            proxy_.emplace(*certificate, server_.Url(QStringLiteral("/")).port(),
                           QStringLiteral("proxy"));
            if (proxy_->Port() == 0) {
                error_ = proxy_->Error();
                return;
            }
            loginUrl = QStringLiteral("https://127.0.0.1:%1/login").arg(proxy_->Port());
        } else if (options.nginx) {
            if (TNginx::Program().isEmpty()) {
                error_ =
                    QStringLiteral("nginx is not installed (scripts/setup installs nginx-light)");
                return;
            }
            nginx_.emplace(server_.Url(QStringLiteral("/")), *options.nginx);
            if (!nginx_->Ready()) {
                error_ = QStringLiteral("nginx did not start");
                return;
            }
            loginUrl = nginx_->Url(QStringLiteral("/login"));
        }
        w_.Show();
        auto* pane = w_.wbOstrane;
        w_.edtURL->setText(loginUrl);
        if (!LoadAndWait(pane, [&] { QTest::mouseClick(w_.btnNavigate, Qt::LeftButton); }) ||
            !LoadAndWait(pane, [&] {
                PageValue(pane, QStringLiteral("username.value = '%1'; password.value = '%2'; "
                                               "document.forms[0].submit()")
                                    .arg(TDevServer::kUser, server_.Password()));
            })) {
            error_ = QStringLiteral("could not log in at ") + loginUrl;
            return;
        }
        QTest::qWait(200);
    }

    QString Error() const { return error_; }
    TWindow& Window() { return w_; }

    qsizetype Held() {
        const auto relations = observer_.Relations();
        return relations ? qsizetype(relations->size()) : qsizetype(-1);
    }

    // (a) The run, from the click until it returns, which is after the last answer.
    TRun Run() {
        QStringList text;
        for (int i = 0; i < options_.pairs; ++i)
            text << QStringLiteral("%1;%2").arg(100000 + i).arg(2000 + i % 97);
        w_.mmoList->setPlainText(text.join(u'\n'));
        text.clear();

        TRun run;
        if (options_.logRequests && !TRequestLog::Install(w_.wbOstrane)) {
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
        run.held = Held();
        run.stats = observer_.Stats();
        run.ok = run.held == options_.pairs && !run.reported;
        if (options_.logRequests) run.requests = TRequestLog::Read(w_.wbOstrane);
        return run;
    }

    // The relate requests nginx refused itself; stops it. Nothing without nginx.
    std::optional<int> StopNginx() {
        if (!nginx_) return std::nullopt;
        nginx_->Stop();
        return nginx_->Refused();
    }

    // Requests to relate that went through the proxy, and those over HTTP/2; stops it.
    std::optional<THttp2Proxy::TCount> StopProxy() {
        if (!proxy_) return std::nullopt;
        return proxy_->Stop(QStringLiteral("/term/object/"));
    }

private:
    const TOptions& options_;
    TDevServer server_;
    TServerObserver observer_;
    std::optional<THttp2Proxy> proxy_;
    std::optional<TNginx> nginx_;
    TWindow w_;
    QString error_;
};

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
    return count->all > 0 && count->h2 == count->all;
}

// One run against a server of its own with these arguments; nothing when it cannot start.
std::optional<TRun> RunAgainst(const TOptions& options, const QStringList& serverArguments,
                               const TTestCertificate* certificate, bool& overH2) {
    TBench bench(options, serverArguments, certificate);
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
    std::printf("pairs: %d, answer delay: %s ms%s\n", options.pairs,
                qPrintable(options.answerDelay), options.http2 ? ", over HTTP/2" : "");
    PrintRun(" without --busy-every", *plain);
    PrintRun(qPrintable(QStringLiteral(" with --busy-every %1").arg(options.busyEvery)), *busy);
    if (!plain->ok || !busy->ok) std::printf("NOT every pair arrived, or a report came\n");
    std::printf("busy/plain: %.2f\n", plain->ms > 0 ? busy->ms / plain->ms : 0.0);
    return plain->ok && busy->ok && overH2 ? 0 : 1;
}

// ---- the rows: one server each, with its goal ----

enum class TGoal {
    Main,         // the plain run: no slower than today's main
    Plain,        // factor x the plain run + slack
    Floor,        // factor x pairs / rate
    Maintenance,  // few requests into it beyond those under way; (plain + 15 s) x factor
    Outage,       // few attempts into it beyond those under way
};

struct TRowSpec {
    const char* key;
    const char* name;
    int pairs;
    QStringList server;
    std::optional<TNginxLimit> nginx;
    TGoal goal;
    double factor = 1;
    double rate = 0;           // Floor: the limit's rate a second
    double slackMs = 0;        // Plain: added to factor x the plain run
    double refusedShare = -1;  // at most this share of the pairs refused; -1: no goal
    int rounds = 1;            // the median of this many runs
    int faultStatus = 0;       // Maintenance, Outage: the status of the fault's answers
};

constexpr int kMostIntoAFault = 20;

QStringList Args(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args) list << QString::fromLatin1(a);
    return list;
}

std::vector<TRowSpec> Rows() {
    // A wiki's answers beyond its limit, and its busy ones.
    const QStringList wikiAnswers = Args({"--rate-limit-status", "429", "--retry-after", "1",
                                          "--busy-every", "25", "--busy-retry-after", "2"});
    std::vector<TRowSpec> rows = {
        {"plain", "no limit, no fault", 2000, {}, {}, TGoal::Main, 1.05, 0, 0, -1, 3},
        {"busy50",
         "every 50th answer \"503, Retry-After: 1\", no limit",
         2000,
         Args({"--busy-every", "50"}),
         {},
         TGoal::Plain,
         1.5,
         0,
         2000},
        {"busy25",
         "every 25th answer \"503, Retry-After: 2\", no limit",
         2000,
         Args({"--busy-every", "25", "--busy-retry-after", "2"}),
         {},
         TGoal::Plain,
         1.5,
         0,
         2000},
        // As busy, but at random, as a loaded server is: now and then two close together.
        {"busy25-random",
         "one answer in 25 at random \"503, Retry-After: 2\", no limit",
         2000,
         Args({"--busy-every", "25", "--busy-retry-after", "2", "--busy-at-random"}),
         {},
         TGoal::Plain,
         1.5,
         0,
         2000},
        {"wiki",
         "429 with Retry-After: 1 above 40 a second, every 25th \"503, Retry-After: 2\"",
         500,
         Args({"--rate-window", "40"}) + wikiAnswers,
         {},
         TGoal::Floor,
         1.3,
         40},
        // The same answers from a token bucket without a burst, far harsher than the wiki's
        // counter: a request closer than 1/40 s to the last one taken is refused.
        {"wiki-bucket",
         "429 with Retry-After: 1 above 40/s without a burst, every 25th \"503, Retry-After: "
         "2\"",
         500,
         Args({"--rate-limit", "40"}) + wikiAnswers,
         {},
         TGoal::Floor,
         1.3,
         40},
    };
    struct TNginxRow {
        const char* key;
        const char* name;
        int burst;
        bool nodelay;
        int status;
    };
    for (const TNginxRow& n : {
             TNginxRow{"nginx-503", "nginx limit_req 20/s, no burst, 503", 0, false, 503},
             TNginxRow{"nginx-429", "nginx limit_req 20/s, no burst, 429", 0, false, 429},
             TNginxRow{"nginx-nodelay-503", "nginx limit_req 20/s, burst 20 nodelay, 503", 20, true,
                       503},
             TNginxRow{"nginx-nodelay-429", "nginx limit_req 20/s, burst 20 nodelay, 429", 20, true,
                       429},
             TNginxRow{"nginx-delayed-503", "nginx limit_req 20/s, burst 20 delayed, 503", 20,
                       false, 503},
             TNginxRow{"nginx-delayed-429", "nginx limit_req 20/s, burst 20 delayed, 429", 20,
                       false, 429},
         }) {
        rows.push_back(
            {n.key,
             n.name,
             1000,
             {},
             TNginxLimit{.rate = 20, .status = n.status, .burst = n.burst, .nodelay = n.nodelay},
             TGoal::Floor,
             1.2,
             20,
             0,
             0.10});
    }
    rows.push_back({"limiter",
                    "the development server's limiter, 100/s, no burst",
                    2000,
                    Args({"--rate-limit", "100"}),
                    {},
                    TGoal::Floor,
                    1.2,
                    100});
    TRowSpec maintenance{"maintenance",
                         "every answer \"503, Retry-After: 5\" for 10 s mid-run (maintenance)",
                         2000,
                         Args({"--maintenance", "1000", "10", "5"}),
                         {},
                         TGoal::Maintenance,
                         1.15};
    maintenance.faultStatus = 503;
    rows.push_back(maintenance);
    rows.push_back({"outage",
                    "connections refused for 10 s mid-run (outage)",
                    2000,
                    Args({"--outage", "1000", "10"}),
                    {},
                    TGoal::Outage});
    return rows;
}

// One run of a row against a server (and nginx) of its own.
struct TRowRun {
    TRun run;
    int nginxRefused = -1;
};

std::optional<TRowRun> RunRowOnce(const TRowSpec& row) {
    TOptions options;
    options.pairs = row.pairs;
    options.nginx = row.nginx;
    options.logRequests = true;
    TBench bench(options, row.server, nullptr);
    if (!bench.Error().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", row.key, qPrintable(bench.Error()));
        return std::nullopt;
    }
    TRowRun result{bench.Run()};
    result.nginxRefused = bench.StopNginx().value_or(-1);
    return result;
}

// When a run of refusals could end at the soonest: the last new line's first request, the
// last refusal, and when the last wait a refusal asked for ran out (0: none asked for one);
// in the page's time from the first request.
struct TTail {
    double lastNewMs = 0;
    double lastRefusedMs = 0;
    double waitsEndMs = 0;
    double endMs = 0;
    int mostWaits = 0;  // of one line
};

std::optional<TTail> TailOf(const QList<TRequestLog::TRequest>& requests) {
    if (requests.isEmpty()) return std::nullopt;
    double start = requests.front().startedMs;
    for (const auto& r : requests) start = std::min(start, r.startedMs);
    TTail tail;
    QHash<QString, int> waits;
    QSet<QString> seen;
    for (const auto& r : requests) {
        if (!seen.contains(r.termKey)) {
            seen.insert(r.termKey);
            tail.lastNewMs = std::max(tail.lastNewMs, r.startedMs - start);
        }
        tail.endMs = std::max(tail.endMs, r.endedMs - start);
        if (r.status >= 200 && r.status < 300) continue;
        tail.mostWaits = std::max(tail.mostWaits, ++waits[r.termKey]);
        tail.lastRefusedMs = std::max(tail.lastRefusedMs, r.endedMs - start);
        if (r.retryAfter >= 0)
            tail.waitsEndMs = std::max(tail.waitsEndMs, r.endedMs - start + 1000.0 * r.retryAfter);
    }
    return tail;
}

struct TRowResult {
    const TRowSpec* row = nullptr;
    std::vector<double> roundsMs;
    TRowRun last;
    double ms = 0;
    double referenceMs = 0;  // 0: none
    QString reference;
    double limitMs = 0;  // 0: no time goal
    QString goal;
    TSendCount sends;
    std::optional<TTail> tail;  // rows of busy answers
    std::optional<TFaultCount> fault;
    bool pass = false;
    QStringList misses;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString Seconds(double ms) {
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

TRowResult Judge(const TRowSpec& row, std::vector<double> roundsMs, const TRowRun& last,
                 double plainMs, double mainMs) {
    TRowResult r;
    r.row = &row;
    r.roundsMs = roundsMs;
    r.last = last;
    r.ms = Median(roundsMs);
    const TRun& run = last.run;
    if (run.requests) r.sends = CountSends(*run.requests);
    switch (row.goal) {
        case TGoal::Main:
            if (mainMs > 0) {
                r.referenceMs = mainMs;
                r.reference = QStringLiteral("main ") + Seconds(mainMs);
                r.limitMs = row.factor * mainMs;
            }
            r.goal = QStringLiteral("<= %1 x main").arg(row.factor);
            break;
        case TGoal::Plain:
            r.referenceMs = plainMs;
            r.reference = QStringLiteral("plain ") + Seconds(plainMs);
            r.limitMs = row.factor * plainMs + row.slackMs;
            r.goal = QStringLiteral("<= %1 x plain + %2 s").arg(row.factor).arg(row.slackMs / 1000);
            break;
        case TGoal::Floor:
            r.referenceMs = 1000.0 * row.pairs / row.rate;
            r.reference = QStringLiteral("floor ") + Seconds(r.referenceMs);
            r.limitMs = row.factor * r.referenceMs;
            r.goal = QStringLiteral("<= %1 x floor").arg(row.factor);
            if (row.refusedShare >= 0)
                r.goal += QStringLiteral(", <= %1 % refused").arg(100 * row.refusedShare);
            break;
        case TGoal::Maintenance:
            r.referenceMs = plainMs;
            r.reference = QStringLiteral("plain ") + Seconds(plainMs);
            r.limitMs = (plainMs + 15000) * row.factor;
            r.goal = QStringLiteral("<= %1 beyond under way, <= (plain + 15 s) x %2")
                         .arg(kMostIntoAFault)
                         .arg(row.factor);
            break;
        case TGoal::Outage:
            r.goal = QStringLiteral("<= %1 beyond under way").arg(kMostIntoAFault);
            break;
    }
    if (run.requests && (row.goal == TGoal::Plain || row.goal == TGoal::Floor))
        r.tail = TailOf(*run.requests);
    if (!run.ok) r.misses << QStringLiteral("not every line held, or a report");
    if (!run.requests)
        r.misses << QStringLiteral("no request log");
    else if (!r.sends.eachAcceptedOnce || r.sends.lines != row.pairs)
        r.misses << QStringLiteral("a line not accepted exactly once");
    if (r.limitMs > 0 && r.ms > r.limitMs) r.misses << QStringLiteral("too slow");
    if (row.refusedShare >= 0) {
        const qsizetype refused = row.nginx ? qsizetype(last.nginxRefused) : r.sends.refused;
        if (refused < 0 || double(refused) > row.refusedShare * row.pairs)
            r.misses << QStringLiteral("too many refused");
    }
    if (row.goal == TGoal::Maintenance || row.goal == TGoal::Outage) {
        const int status = row.faultStatus;
        if (run.requests)
            r.fault = CountFault(*run.requests, [status](const TRequestLog::TRequest& q) {
                return q.status == status;
            });
        if (!r.fault)
            r.misses << QStringLiteral("the fault never answered");
        else if (r.fault->later > kMostIntoAFault)
            r.misses << QStringLiteral("too many sent into the fault");
    }
    r.pass = r.misses.isEmpty() && (row.goal != TGoal::Main || mainMs > 0);
    if (row.goal == TGoal::Main && mainMs <= 0) r.misses << QStringLiteral("no --main-ms");
    return r;
}

void PrintRow(const TRowResult& r) {
    const TRowSpec& row = *r.row;
    const TRun& run = r.last.run;
    std::printf("\n== %s: %s, %d pairs\n", row.key, row.name, row.pairs);
    QStringList rounds;
    for (double ms : r.roundsMs) rounds << Seconds(ms);
    std::printf(
        "   time %s%s", qPrintable(Seconds(r.ms)),
        r.roundsMs.size() > 1
            ? qPrintable(QStringLiteral(" (median of %1)").arg(rounds.join(QStringLiteral(", "))))
            : "");
    if (r.referenceMs > 0)
        std::printf("; %s; ratio %.2f", qPrintable(r.reference), r.ms / r.referenceMs);
    if (r.limitMs > 0) std::printf("; limit %s", qPrintable(Seconds(r.limitMs)));
    std::printf("\n   goal: %s\n", qPrintable(r.goal));
    std::printf("   sent %lld, refused %lld (%.1f %% of the pairs)", (long long)r.sends.sent,
                (long long)r.sends.refused, 100.0 * double(r.sends.refused) / row.pairs);
    if (r.last.nginxRefused >= 0)
        std::printf(", nginx refused %d (%.1f %%)", r.last.nginxRefused,
                    100.0 * r.last.nginxRefused / row.pairs);
    if (run.stats)
        std::printf("; the server got %lld, at most %lld at once",
                    (long long)run.stats->relateRequests, (long long)run.stats->peakRelating);
    std::printf("\n   held %lld of %d%s%s\n", (long long)run.held, row.pairs,
                run.reported ? ", report: " : ", no report",
                run.reported ? qPrintable(run.report.simplified()) : "");
    if (r.tail) {
        std::printf("   tail: the last new line went at %.2f s, the last refusal came at %.2f s, ",
                    r.tail->lastNewMs / 1000, r.tail->lastRefusedMs / 1000);
        if (r.tail->waitsEndMs > 0)
            std::printf("the last wait asked for ran out at %.2f s, ", r.tail->waitsEndMs / 1000);
        std::printf("the last answer came at %.2f s; the most waits of one line: %d\n",
                    r.tail->endMs / 1000, r.tail->mostWaits);
    }
    if (r.fault)
        std::printf(
            "   fault: %lld answered by it, %lld under way at its first answer, %lld sent "
            "after that\n",
            (long long)r.fault->faulted, (long long)r.fault->outstanding,
            (long long)r.fault->later);
    std::printf("   %s%s\n", r.pass ? "PASS" : "MISS",
                r.misses.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + r.misses.join(u", ")));
    std::fflush(stdout);
}

// For a closer look at a row's spacing: the gaps between starts, and which were refused.
void WriteRequests(const QString& path, const QList<TRequestLog::TRequest>& requests) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    QTextStream out(&file);
    for (const auto& r : requests)
        out << QString::number(r.startedMs, 'f', 3) << ' ' << QString::number(r.endedMs, 'f', 3)
            << ' ' << r.status << ' ' << r.termKey << '\n';
}

int RunRows(const TOptions& options) {
    std::vector<TRowSpec> rows = Rows();
    if (options.rowPairs > 0)
        for (TRowSpec& row : rows) row.pairs = options.rowPairs;
    for (const QString& key : options.onlyRows) {
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const TRowSpec& r) { return key == r.key; })) {
            std::fprintf(stderr, "no row %s\n", qPrintable(key));
            return 2;
        }
    }
    const auto wanted = [&](const TRowSpec& r) {
        return options.onlyRows.isEmpty() || options.onlyRows.contains(QString::fromLatin1(r.key));
    };
    const auto needsPlain = [](const TRowSpec& r) {
        return r.goal == TGoal::Plain || r.goal == TGoal::Maintenance;
    };
    const bool plainNeeded = std::any_of(rows.begin(), rows.end(), [&](const TRowSpec& r) {
        return wanted(r) && (needsPlain(r) || r.goal == TGoal::Main);
    });
    std::vector<TRowResult> results;
    double plainMs = 0;
    for (const TRowSpec& row : rows) {
        if (!(wanted(row) || (row.goal == TGoal::Main && plainNeeded))) continue;
        std::vector<double> roundsMs;
        std::optional<TRowRun> last;
        for (int round = 0; round < row.rounds; ++round) {
            last = RunRowOnce(row);
            if (!last) return 1;
            roundsMs.push_back(last->run.ms);
        }
        if (!options.requestLogs.isEmpty() && last->run.requests)
            WriteRequests(options.requestLogs + QLatin1Char('.') + QLatin1String(row.key),
                          *last->run.requests);
        TRowResult result = Judge(row, roundsMs, *last, plainMs, options.mainMs);
        if (row.goal == TGoal::Main) plainMs = result.ms;
        PrintRow(result);
        results.push_back(result);
    }
    std::printf("\n%-18s %8s %16s %6s %6s %8s %6s  %s\n", "row", "time", "reference", "ratio",
                "sent", "refused", "held", "result");
    bool all = true;
    for (const TRowResult& r : results) {
        all = all && r.pass;
        const long long refused =
            r.last.nginxRefused >= 0 ? r.last.nginxRefused : (long long)r.sends.refused;
        std::printf(
            "%-18s %8s %16s %6s %6lld %8lld %6lld  %s%s\n", r.row->key, qPrintable(Seconds(r.ms)),
            qPrintable(r.referenceMs > 0 ? r.reference : QStringLiteral("-")),
            r.referenceMs > 0 ? qPrintable(QString::number(r.ms / r.referenceMs, 'f', 2)) : "-",
            (long long)r.sends.sent, refused, (long long)r.last.run.held, r.pass ? "PASS" : "MISS",
            r.fault ? qPrintable(QStringLiteral(" (%1 into the fault)").arg(r.fault->later)) : "");
    }
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const std::optional<TOptions> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stderr);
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

    if (options.rows) return RunRows(options);
    if (!options.busyEvery.isEmpty()) return CompareBusy(options, trusted);

    TBench bench(options, options.server, trusted);
    if (!bench.Error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(bench.Error()));
        return 1;
    }
    TWindow& w = bench.Window();
    auto* pane = w.wbOstrane;
    const TRun run = bench.Run();
    const double varnockMb = PeakMb(0);
    const double rendererMb = PeakMb(pane->page()->renderProcessPid());
    const int pairs = options.pairs;
    const char* over = options.http2 ? ", over HTTP/2" : "";

    // Through nginx's limit: the time against the rate's floor, and nginx's refusals.
    if (options.nginx) {
        const int refused = bench.StopNginx().value_or(-1);
        const double floorMs = 1000.0 * pairs / options.nginx->rate;
        std::printf(
            "pairs: %d, through nginx's limit_req at %d a second (burst 20, nodelay, "
            "status %d)\n",
            pairs, options.nginx->rate, options.nginx->status);
        PrintRun("", run);
        std::printf("run: %.1f s, floor (pairs / rate): %.1f s, run/floor: %.2f\n", run.ms / 1000.0,
                    floorMs / 1000.0, run.ms / floorMs);
        std::printf("nginx refused %d requests: %.1f %% of the pairs\n", refused,
                    100.0 * refused / pairs);
        return run.ok && refused >= 0 ? 0 : 1;
    }

    // The loop in the page does not send again, so it says nothing of a refusing server.
    if (options.runOnly || options.refusing) {
        std::printf("pairs: %d, answer delay: %s ms%s, bar: %zu of %zu%s\n", pairs,
                    qPrintable(options.answerDelay), over, w.pbFeedback->Value(),
                    w.pbFeedback->Max(), run.reported ? ", with a report" : "");
        PrintRun("", run);
        std::printf("UI thread: %.1f us per line\n", 1000.0 * run.cpuMs / pairs);
        std::printf("peak resident (VmHWM) after the run: varnock %.0f MB, renderer %.0f MB\n",
                    varnockMb, rendererMb);
        const bool h2 = PrintProxyCount(bench);
        return run.ok && h2 ? 0 : 1;
    }

    // (b) The browser's floor: the same number of requests from a loop inside the page.
    const double loopCpuBefore = ThreadCpuMs();
    const qint64 renderer = pane->page()->renderProcessPid();
    const double loopRendererBefore = MainThreadCpuMs(renderer);
    const QString base = w.edtURL->text();
    const QVariantList result = RunInPage(
        pane->page(), QString::fromLatin1(kInPageLoop) + QStringLiteral("('%1', %2, %3, '%4', %5)")
                                                             .arg(base)
                                                             .arg(900000000)
                                                             .arg(pairs)
                                                             .arg(options.inPage.call)
                                                             .arg(options.inPage.outstanding));
    const double loopCpuMs = ThreadCpuMs() - loopCpuBefore;
    const double loopRendererMs = MainThreadCpuMs(renderer) - loopRendererBefore;
    const double inPageMs = result.value(0).toDouble();
    const int inPageFailed = result.isEmpty() ? -1 : result.value(1).toInt();
    const qsizetype afterLoop = bench.Held();

    const bool allArrived = run.ok && afterLoop == 2 * pairs && inPageFailed == 0;
    std::printf("pairs: %d, answer delay: %s ms%s, bar: %zu of %zu%s\n", pairs,
                qPrintable(options.answerDelay), over, w.pbFeedback->Value(), w.pbFeedback->Max(),
                run.reported ? ", with a report" : "");
    PrintRun("", run);
    std::printf("(b) in-page loop, %s, at most %d outstanding: %.0f ms; server held %lld more\n",
                options.inPage.call == u"ajax" ? "$.ajax" : "fetch", options.inPage.outstanding,
                inPageMs, (long long)(afterLoop - run.held));
    std::printf("UI thread: %.1f us per line in (a), %.1f us per request in (b)\n",
                1000.0 * run.cpuMs / pairs, 1000.0 * loopCpuMs / pairs);
    if (run.rendererCpuMs >= 0 && loopRendererBefore >= 0)
        std::printf("renderer's main thread: %.1f us per line in (a), %.1f us per request in (b)\n",
                    1000.0 * run.rendererCpuMs / pairs, 1000.0 * loopRendererMs / pairs);
    std::printf("peak resident (VmHWM) after the run: varnock %.0f MB, renderer %.0f MB\n",
                varnockMb, rendererMb);
    const bool h2 = PrintProxyCount(bench);
    if (!allArrived) std::printf("NOT every request arrived\n");
    std::printf("run/in-page: %.2f\n", inPageMs > 0 ? run.ms / inPageMs : 0.0);
    return allArrived && h2 ? 0 : 1;
}
