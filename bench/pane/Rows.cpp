/*
 * Runs the window against a table of server conditions and judges each row by its own goal.
 * RunRows checks the keys asked for, takes copies of the rows from Chosen and gives them one by
 * one to RunRow, which repeats the run on a fresh bench and passes the times and the last run to
 * Judge. Judge works out the limit and the counts, then lists the misses; a row passes when that
 * list is empty. The plain row must stand ahead of the rows compared with it, as its median time
 * is carried forward to them.
 */
#include "Rows.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <algorithm>

#include "RequestLog.h"
#include "WindowRun.h"

using namespace varnock::testing;

namespace {

// The bound itself passes: 20 requests sent after a fault's first answer are accepted, 21 are a
// miss. GoalText prints this same constant, so the help follows the check.
constexpr int kMostIntoAFault = 20;

using TArguments = std::vector<const char*>;

// A wiki's limit on `limit`'s arguments: its answers beyond the limit, and its busy ones.
TArguments Wiki(TArguments limit) {
    // The argument came by value, so the options go onto a copy. The pointers are to string
    // literals, which live as long as the program, so these vectors can be copied freely.
    limit.insert(limit.end(), {"--rate-limit-status", "429", "--retry-after", "1", "--busy-every",
                               "25", "--busy-retry-after", "2"});
    return limit;
}

// The rate is fixed here, but the floor is reckoned from the row's own `rate`, so a change of 20
// has to be made in the nginx rows too. At 20 a second 1000 pairs have a floor of 50 s, and a
// factor of 1.2 allows 60 s.
TNginxLimit Nginx(int status, int burst, bool nodelay) {
    return {.rate = 20, .status = status, .burst = burst, .nodelay = nodelay};
}

// Every row also asks that every line is held, no report shows, and each line is accepted once.
const std::vector<TRow> kRows = {
    {.key = "plain",
     .name = "no limit, no fault",
     .goal = TGoal::Main,
     .factor = 1.05,
     .rounds = 3},
    {.key = "busy50",
     .name = "every 50th answer \"503, Retry-After: 1\", no limit",
     .server = {"--busy-every", "50"},
     .factor = 1.5,
     .slackMs = 2000},
    {.key = "busy25",
     .name = "every 25th answer \"503, Retry-After: 2\", no limit",
     .server = {"--busy-every", "25", "--busy-retry-after", "2"},
     .factor = 1.5,
     .slackMs = 2000},
    // As busy, but at random, as a loaded server is: now and then two close together.
    {.key = "busy25-random",
     .name = "one answer in 25 at random \"503, Retry-After: 2\", no limit",
     .server = {"--busy-every", "25", "--busy-retry-after", "2", "--busy-at-random"},
     .factor = 1.5,
     .slackMs = 2000},
    // A wiki's counter alone: a real limit followed, at most a tenth turned away.
    {.key = "wiki-counter",
     .name = "429 with Retry-After: 1 above 40 a second",
     .pairs = 500,
     .server = {"--rate-window", "40", "--rate-limit-status", "429", "--retry-after", "1"},
     .goal = TGoal::Floor,
     .factor = 1.25,
     .rate = 40,
     .refusedShare = 0.10,
     .mostASecond = 1.25},
    // With its busy answers: a tenth turned away by the counter, and the busy ones (one in 25
    // of the requests) aside.
    {.key = "wiki",
     .name = "429 with Retry-After: 1 above 40 a second, every 25th \"503, Retry-After: 2\"",
     .pairs = 500,
     .server = Wiki({"--rate-window", "40"}),
     .goal = TGoal::Floor,
     .factor = 1.3,
     .rate = 40,
     .refusedShare = 0.15},
    // The counter as a token bucket without a burst, far harsher: a request closer than 1/40 s
    // to the last one taken is refused.
    {.key = "bucket",
     .name = "429 with Retry-After: 1 above 40/s without a burst",
     .pairs = 500,
     .server = {"--rate-limit", "40", "--rate-limit-status", "429", "--retry-after", "1"},
     .goal = TGoal::Floor,
     .factor = 1.3,
     .rate = 40},
    // The same answers as the wiki's from that token bucket.
    {.key = "wiki-bucket",
     .name = "429 with Retry-After: 1 above 40/s without a burst, every 25th \"503, "
             "Retry-After: 2\"",
     .pairs = 500,
     .server = Wiki({"--rate-limit", "40"}),
     .goal = TGoal::Floor,
     .factor = 1.3,
     .rate = 40},
    {.key = "nginx-503",
     .name = "nginx limit_req 20/s, no burst, 503",
     .pairs = 1000,
     .nginx = Nginx(503, 0, false),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "nginx-429",
     .name = "nginx limit_req 20/s, no burst, 429",
     .pairs = 1000,
     .nginx = Nginx(429, 0, false),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "nginx-nodelay-503",
     .name = "nginx limit_req 20/s, burst 20 nodelay, 503",
     .pairs = 1000,
     .nginx = Nginx(503, 20, true),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "nginx-nodelay-429",
     .name = "nginx limit_req 20/s, burst 20 nodelay, 429",
     .pairs = 1000,
     .nginx = Nginx(429, 20, true),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "nginx-delayed-503",
     .name = "nginx limit_req 20/s, burst 20 delayed, 503",
     .pairs = 1000,
     .nginx = Nginx(503, 20, false),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "nginx-delayed-429",
     .name = "nginx limit_req 20/s, burst 20 delayed, 429",
     .pairs = 1000,
     .nginx = Nginx(429, 20, false),
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 20,
     .refusedShare = 0.10},
    {.key = "limiter",
     .name = "the development server's limiter, 100/s, no burst",
     .server = {"--rate-limit", "100"},
     .goal = TGoal::Floor,
     .factor = 1.2,
     .rate = 100},
    {.key = "maintenance",
     .name = "every answer \"503, Retry-After: 5\" for 10 s mid-run (maintenance)",
     .server = {"--maintenance", "1000", "10", "5"},
     .goal = TGoal::Maintenance,
     .factor = 1.15,
     .faultStatus = 503},
    {.key = "outage",
     .name = "connections refused for 10 s mid-run (outage)",
     .server = {"--outage", "1000", "10"},
     .goal = TGoal::Outage},
};

QStringList ServerArguments(const TRow& row) {
    QStringList list;
    for (const char* a : row.server) list << QString::fromLatin1(a);
    return list;
}

// One run of a row against a server (and nginx) of its own.
struct TRowRun {
    TRun run;
    // -1 without an nginx count, kept apart from 0, an nginx that refused nothing.
    int nginxRefused = -1;
};

// Builds a new bench for one run, so no limit's counter or held relation is carried from one round
// to the next. A failed start shows only in Error(), which has to be read before Run().
std::optional<TRowRun> RunRowOnce(const TRow& row) {
    TBench bench({.pairs = row.pairs, .nginx = row.nginx, .logRequests = true},
                 ServerArguments(row), nullptr);
    if (!bench.Error().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", row.key, qPrintable(bench.Error()));
        return std::nullopt;
    }
    TRowRun result{bench.Run()};
    // Comes after the run because it stops nginx, which the window's requests go through.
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

// Takes a line's first entry in the log as its new request and later ones as resends, so the
// entries of one line must be in the order they were sent. An empty log has no tail.
std::optional<TTail> TailOf(const QList<TRequestLog::TRequest>& requests) {
    if (requests.isEmpty()) return std::nullopt;
    // The earliest start is searched for, not taken from the first entry, so no start counted from
    // it is negative.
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
        // Any status but a 2xx counts as a refusal from here on.
        if (r.status >= 200 && r.status < 300) continue;
        // Counts the line's refusals whether or not they asked for a wait: a line refused three
        // times gives 3.
        tail.mostWaits = std::max(tail.mostWaits, ++waits[r.termKey]);
        tail.lastRefusedMs = std::max(tail.lastRefusedMs, r.endedMs - start);
        // A negative value means that no wait was asked for, while 0 is a wait that ends at once.
        // Seconds become ms: a refusal that came at 300 ms with a wait of 2 gives 2300 ms.
        if (r.retryAfter >= 0)
            tail.waitsEndMs = std::max(tail.waitsEndMs, r.endedMs - start + 1000.0 * r.retryAfter);
    }
    return tail;
}

// The most requests started in one second, from a second after the first 429 on; nothing
// without a 429.
std::optional<int> MostInASecondAfterTheFirst429(const QList<TRequestLog::TRequest>& requests) {
    double first429 = -1;
    std::vector<double> starts;
    for (const auto& r : requests) {
        starts.push_back(r.startedMs);
        // The earliest 429 is found by its end, not its start, since the page can react only once
        // the answer is in.
        if (r.status == 429 && (first429 < 0 || r.endedMs < first429)) first429 = r.endedMs;
    }
    if (first429 < 0) return std::nullopt;
    // Sorted starts let both ends of the window below move forward only, so one pass is enough.
    std::sort(starts.begin(), starts.end());
    int most = 0;
    // Each start opens a window of one second that excludes its end, and `to` stops at the first
    // start outside it. With starts at 5000, 5400 and 6000 ms the window from 5000 holds two,
    // since 6000 is already outside.
    for (std::size_t from = 0, to = 0; from < starts.size(); ++from) {
        // Windows that open within a second of the 429 are left out. When nothing starts later the
        // result is 0, which can meet the goal, unlike the empty result of a run without a 429.
        if (starts[from] < first429 + 1000) continue;
        // Jumps over the starts skipped above, so `to` is not behind `from`.
        to = std::max(to, from);
        while (to < starts.size() && starts[to] < starts[from] + 1000) ++to;
        most = std::max(most, int(to - from));
    }
    return most;
}

struct TRowResult {
    // Points into the vector that RunRows keeps, not into kRows, as the number of pairs may differ
    // there. That vector must outlive the results and keep its elements in place.
    const TRow* row = nullptr;
    std::vector<double> roundsMs;
    // Counts, log and report come from this last round alone; only the time is a median of all
    // rounds.
    TRowRun last;
    double ms = 0;
    double referenceMs = 0;  // 0: none
    QString reference;
    double limitMs = 0;  // 0: no time goal
    QString goal;
    TSendCount sends;
    std::optional<TTail> tail;  // rows of busy answers
    std::optional<int> mostInASecond;
    std::optional<TFaultCount> fault;
    bool pass = false;
    QStringList misses;
};

// Sorts a copy, so the rounds are still printed in the order they ran. An even number of values
// gives the upper of the middle two: 1, 2, 3 and 4 give 3. No values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString Seconds(double ms) {
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// What the row's time is held against, and its limit: none for a Main row without --main-ms
// and for an outage.
void SetReference(TRowResult& r, double plainMs, double mainMs) {
    const TRow& row = *r.row;
    const auto against = [&](const char* what, double ms) {
        r.referenceMs = ms;
        r.reference = QString::fromLatin1(what) + QLatin1Char(' ') + Seconds(ms);
    };
    switch (row.goal) {
        case TGoal::Main:
            // There is no limit without a time for main, but Misses still fails the row for
            // lacking one.
            if (mainMs <= 0) break;
            against("main", mainMs);
            r.limitMs = row.factor * mainMs;
            break;
        case TGoal::Plain:
            against("plain", plainMs);
            // With the plain run at 10 s, busy50 may take 1.5 x 10 + 2 = 17 s: the slack is added
            // after the factor.
            r.limitMs = row.factor * plainMs + row.slackMs;
            break;
        case TGoal::Floor:
            // The time that the limit's rate alone demands, so a Floor row needs a `rate` above 0.
            // 500 pairs at 40 a second take 12.5 s, and a factor of 1.25 makes the limit 15.625 s.
            against("floor", 1000.0 * row.pairs / row.rate);
            r.limitMs = row.factor * r.referenceMs;
            break;
        case TGoal::Maintenance:
            against("plain", plainMs);
            // Here the allowance is scaled too: with plain at 10 s the limit is 25 x 1.15 = 28.75
            // s. GoalText spells out the same 15 s, so the two must change together.
            r.limitMs = (plainMs + 15000) * row.factor;
            break;
        case TGoal::Outage:
            break;
    }
}

// What the row's last run missed of its goal.
QStringList Misses(const TRowResult& r, double mainMs) {
    const TRow& row = *r.row;
    const TRun& run = r.last.run;
    QStringList misses;
    if (!run.ok) misses << QStringLiteral("not every line held, or a report");
    // Without a log `sends` holds only its defaults, so the missing log is named as the miss and
    // the counts are not looked at.
    if (!run.requests)
        misses << QStringLiteral("no request log");
    else if (!r.sends.eachAcceptedOnce || r.sends.lines != row.pairs)
        misses << QStringLiteral("a line not accepted exactly once");
    if (r.limitMs > 0 && r.ms > r.limitMs) misses << QStringLiteral("too slow");
    if (row.refusedShare >= 0) {
        // A row with nginx goes by nginx's own count, the others by the page's log. An unknown
        // count of -1 is a miss and does not slip through as a small number.
        const qsizetype refused = row.nginx ? qsizetype(r.last.nginxRefused) : r.sends.refused;
        // The share is of the pairs, not of the requests sent: 0.10 of 1000 pairs lets 100
        // refusals pass, and 101 miss.
        if (refused < 0 || double(refused) > row.refusedShare * row.pairs)
            misses << QStringLiteral("too many refused");
    }
    if (row.goal == TGoal::Maintenance || row.goal == TGoal::Outage) {
        // A row whose fault was not met misses, as it shows nothing about how the run behaves in
        // one.
        if (!r.fault)
            misses << QStringLiteral("the fault never answered");
        else if (r.fault->later > kMostIntoAFault)
            misses << QStringLiteral("too many sent into the fault");
    }
    // With 1.25 x 40, 50 starts in a second pass and 51 do not. A run without a 429 misses as
    // well, since it gave no second to measure.
    if (row.mostASecond > 0 && (!r.mostInASecond || *r.mostInASecond > row.mostASecond * row.rate))
        misses << QStringLiteral("too many in a second after the first slow-down");
    if (row.goal == TGoal::Main && mainMs <= 0) misses << QStringLiteral("no --main-ms");
    return misses;
}

// The order of steps matters: the limit and all the counts are filled in first, then Misses reads
// them. `row` is kept by address, so it must not be a temporary.
TRowResult Judge(const TRow& row, std::vector<double> roundsMs, const TRowRun& last, double plainMs,
                 double mainMs) {
    TRowResult r;
    r.row = &row;
    r.roundsMs = roundsMs;
    r.last = last;
    r.ms = Median(roundsMs);
    r.goal = GoalText(row);
    SetReference(r, plainMs, mainMs);
    const TRun& run = last.run;
    if (run.requests) r.sends = CountSends(*run.requests);
    // The tail is for the printout only; no goal depends on it.
    if (run.requests && (row.goal == TGoal::Plain || row.goal == TGoal::Floor))
        r.tail = TailOf(*run.requests);
    if (run.requests && row.mostASecond > 0)
        r.mostInASecond = MostInASecondAfterTheFirst429(*run.requests);
    if (run.requests && (row.goal == TGoal::Maintenance || row.goal == TGoal::Outage)) {
        // The outage row leaves faultStatus at 0, so there the requests logged with status 0 are
        // the fault's; for maintenance they are those with 503.
        const int status = row.faultStatus;
        r.fault = CountFault(
            *run.requests, [status](const TRequestLog::TRequest& q) { return q.status == status; });
    }
    r.misses = Misses(r, mainMs);
    r.pass = r.misses.isEmpty();
    return r;
}

void PrintRow(const TRowResult& r) {
    const TRow& row = *r.row;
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
    // The percentage is of the pairs, so 50 refused in a row of 500 pairs read as 10.0 %, however
    // many requests were sent.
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
    // -1 is printed for a run that had no 429.
    if (row.mostASecond > 0)
        std::printf("   from a second after the first 429: at most %d started in a second\n",
                    r.mostInASecond.value_or(-1));
    if (r.fault)
        std::printf(
            "   fault: %lld answered by it, %lld under way at its first answer, %lld sent "
            "after that\n",
            (long long)r.fault->faulted, (long long)r.fault->outstanding,
            (long long)r.fault->later);
    std::printf("   %s%s\n", r.pass ? "PASS" : "MISS",
                r.misses.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + r.misses.join(u", ")));
    // Flushed after each row, so progress shows even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

// For a closer look at a row's spacing: the gaps between starts, and which were refused.
void WriteRequests(const QString& path, const QList<TRequestLog::TRequest>& requests) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
    QTextStream out(&file);
    for (const auto& r : requests)
        out << QString::number(r.startedMs, 'f', 3) << ' ' << QString::number(r.endedMs, 'f', 3)
            << ' ' << r.status << ' ' << r.termKey << '\n';
}

// The rows asked for, and the plain one when one of them compares with it.
std::vector<TRow> Chosen(const TRowsOptions& options) {
    const auto wanted = [&](const TRow& r) {
        return options.only.isEmpty() || options.only.contains(QString::fromLatin1(r.key));
    };
    // Plain and Maintenance limits are built on the plain run's time. Floor and Outage rows do
    // without it, so asking for those alone does not add the plain row.
    const bool plainNeeded = std::any_of(kRows.begin(), kRows.end(), [&](const TRow& r) {
        return wanted(r) && r.goal != TGoal::Floor && r.goal != TGoal::Outage;
    });
    std::vector<TRow> rows;
    // Copies each row, so a changed number of pairs stays out of kRows. The table's order is kept,
    // which puts the plain row ahead of those that need its time.
    for (TRow row : kRows) {
        if (!(wanted(row) || (row.goal == TGoal::Main && plainNeeded))) continue;
        // Replaces the plain row's number too, so that times are still compared over equal work.
        if (options.pairs > 0) row.pairs = options.pairs;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The row's rounds, judged against the plain run's time; nothing when a run could not start.
std::optional<TRowResult> RunRow(const TRow& row, const TRowsOptions& options, double plainMs) {
    std::vector<double> roundsMs;
    std::optional<TRowRun> last;
    for (int round = 0; round < row.rounds; ++round) {
        last = RunRowOnce(row);
        if (!last) return std::nullopt;
        roundsMs.push_back(last->run.ms);
    }
    // Logs the last round only, the one the counts are taken from. A prefix of `log` and the row
    // busy25 give the file `log.busy25`.
    if (!options.requestLogs.isEmpty() && last->run.requests)
        WriteRequests(options.requestLogs + QLatin1Char('.') + QLatin1String(row.key),
                      *last->run.requests);
    return Judge(row, roundsMs, *last, plainMs, options.mainMs);
}

void PrintSummary(const std::vector<TRowResult>& results) {
    std::printf("\n%-18s %8s %16s %6s %6s %8s %6s  %s\n", "row", "time", "reference", "ratio",
                "sent", "refused", "held", "result");
    for (const TRowResult& r : results) {
        // Prefers nginx's count where there is one, as Misses does, so the column fits the
        // verdict.
        const long long refused =
            r.last.nginxRefused >= 0 ? r.last.nginxRefused : (long long)r.sends.refused;
        std::printf(
            "%-18s %8s %16s %6s %6lld %8lld %6lld  %s%s\n", r.row->key, qPrintable(Seconds(r.ms)),
            qPrintable(r.referenceMs > 0 ? r.reference : QStringLiteral("-")),
            r.referenceMs > 0 ? qPrintable(QString::number(r.ms / r.referenceMs, 'f', 2)) : "-",
            (long long)r.sends.sent, refused, (long long)r.last.run.held, r.pass ? "PASS" : "MISS",
            r.fault ? qPrintable(QStringLiteral(" (%1 into the fault)").arg(r.fault->later)) : "");
    }
}

}  // namespace

const std::vector<TRow>& Rows() {
    return kRows;
}

// Words the goal from the fields the checks read. The switch has no default, so a compiler can
// warn of a new TGoal that has no text here.
QString GoalText(const TRow& row) {
    switch (row.goal) {
        case TGoal::Main:
            return QStringLiteral("<= %1 x main").arg(row.factor);
        case TGoal::Plain:
            return QStringLiteral("<= %1 x plain + %2 s").arg(row.factor).arg(row.slackMs / 1000);
        case TGoal::Floor:
            // Parts are added only for goals that are set: a share of 0 is a goal, -1 is none. A
            // share of 0.10 prints as 10, and the lone % stays, since arg() replaces only a % with
            // a number after it.
            return QStringLiteral("<= %1 x floor").arg(row.factor) +
                   (row.refusedShare >= 0
                        ? QStringLiteral(", <= %1 % refused").arg(100 * row.refusedShare)
                        : QString()) +
                   (row.mostASecond > 0
                        ? QStringLiteral(", <= %1 x rate in a second after the first 429")
                              .arg(row.mostASecond)
                        : QString());
        case TGoal::Maintenance:
            return QStringLiteral("<= %1 beyond under way, <= (plain + 15 s) x %2")
                .arg(kMostIntoAFault)
                .arg(row.factor);
        case TGoal::Outage:
            return QStringLiteral("<= %1 beyond under way").arg(kMostIntoAFault);
    }
    return {};
}

void PrintRowsHelp(std::FILE* out) {
    std::fputs(
        "Rows (KEY (pairs): server; below, the development server's options and the goal, with\n"
        "floor = pairs / the limit's rate). Every "
        "row also asks that every line is held, no report shows,\n"
        "and each line is accepted once:\n",
        out);
    // Shows the table's own pairs, not a number set through the options.
    for (const TRow& row : kRows) {
        const QString rounds = row.rounds > 1
                                   ? QStringLiteral(", the median of %1 rounds").arg(row.rounds)
                                   : QString();
        // Empty for the plain and the nginx rows, which then print the goal without a separator.
        const QString server = ServerArguments(row).join(u' ');
        std::fprintf(out, "  %s (%d): %s\n        %s%s%s\n", row.key, row.pairs, row.name,
                     qPrintable(server), server.isEmpty() ? "" : "; ",
                     qPrintable(GoalText(row) + rounds));
    }
}

int RunRows(const TRowsOptions& options) {
    // All keys are checked before the first run, so a mistyped one is known at once and not after
    // minutes of measuring.
    for (const QString& key : options.only) {
        if (std::none_of(kRows.begin(), kRows.end(), [&](const TRow& r) { return key == r.key; })) {
            std::fprintf(stderr, "no row %s\n", qPrintable(key));
            return 2;
        }
    }
    const std::vector<TRow> rows = Chosen(options);
    std::vector<TRowResult> results;
    // Holds 0 until the plain row has run; the rows that use it come later in the loop.
    double plainMs = 0;
    for (const TRow& row : rows) {
        const std::optional<TRowResult> result = RunRow(row, options, plainMs);
        // A bench that did not start ends the whole table without a summary, with the same 1 that
        // a missed goal gives.
        if (!result) return 1;
        if (row.goal == TGoal::Main) plainMs = result->ms;
        PrintRow(*result);
        results.push_back(*result);
    }
    PrintSummary(results);
    // The plain row counts even when it was added only for comparison, so without a time for main
    // its miss makes the result 1.
    const bool all =
        std::all_of(results.begin(), results.end(), [](const TRowResult& r) { return r.pass; });
    return all ? 0 : 1;
}
