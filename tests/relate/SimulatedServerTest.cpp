#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <ostream>
#include <vector>

#include "BulkRelate.h"
#include "Fakes.h"
#include "Limiters.h"

namespace varnock {
namespace {

using fakes::TFakeClock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = std::chrono::steady_clock::time_point;

// What a server does, row by row: its limiter, its busy answers, its faults, each a model of
// varnock_faults, as the development server's.
struct TServer {
    // A limiter as nginx's limit_req: `rate` a second and `burst` more at once, the burst
    // served at once (nodelay) or held until the rate allows it (delayed).
    double rate = 0;
    double burst = 0;
    bool delayed = false;
    int limitStatus = 503;
    const char16_t* limitRetryAfter = u"";
    // A counter of requests, as MediaWiki's: it starts with a request and lasts a second, and
    // above `perSecond` in it each is answered 429.
    unsigned perSecond = 0;
    // The count holds only so long, when set: a crowd at the server that passes.
    milliseconds perSecondFor{0};
    // Every `busyEvery`-th request that passed the limits is turned away for now; with
    // `busyFirst`, every one the server got, before its limiter, as the development server's.
    unsigned busyEvery = 0;
    const char16_t* busyRetryAfter = u"1";
    bool busyFirst = false;
    // Or each request that passed the limits turned away for now at random, as often.
    bool busyAtRandom = false;
    // Every request in [from, from + length) answered 503 with Retry-After: 5.
    milliseconds maintenanceFrom{0}, maintenanceFor{0};
    // Connections refused in [from, from + length).
    milliseconds outageFrom{0}, outageFor{0};
    // How long the server takes to do one request.
    milliseconds service{25};
    // The pane's round trips to the page, about these on average, half as much again or less:
    // an evaluation of a batch, and a poll for answers, on top of the wait. A request that
    // waits for its turn goes this much late. Under the sanitizers they take a few times as long.
    std::chrono::microseconds evaluation{1000}, poll{2000};
};

// The browser's connections to the server: each request waits for a free one, in order, and
// holds it until its answer. The server decides when the request reaches it. Evaluations
// and waits move the fake clock as the pane's would.
class TSimulatedServer : public TPageRunner {
public:
    static constexpr std::size_t kConnections = 6;

    explicit TSimulatedServer(TServer server)
        : s_(server),
          maintenance_{TTime{} + s_.maintenanceFrom, s_.maintenanceFor},
          outage_{TTime{} + s_.outageFrom, s_.outageFor},
          bucket_(s_.rate, std::size_t(s_.burst)),
          counter_(s_.perSecond),
          busy_(s_.busyEvery, s_.busyAtRandom) {}

    TBatch Run(std::span<const TStatement> statements) override {
        clock.now +=
            std::chrono::microseconds(500 + 20 * statements.size()) + RoundTrip(s_.evaluation);
        for (const auto& statement : statements) {
            queue_.push_back({statement.line, statement.attempt, clock.now});
            ++sent;
            if (sends.size() <= statement.line) sends.resize(statement.line + 1);
            ++sends[statement.line];
            if (InMaintenance(clock.now)) ++sentInMaintenance;
            if (InOutage(clock.now)) ++sentInOutage;
        }
        if (InMaintenance(clock.now) && outstandingAtMaintenance == 0)
            outstandingAtMaintenance = sent - answered - statements.size();
        if (InOutage(clock.now) && outstandingAtOutage == 0)
            outstandingAtOutage = sent - answered - statements.size();
        TBatch batch;
        batch.ran = statements.size();
        batch.answers = Due();
        return batch;
    }

    TWait Wait(milliseconds most) override {
        clock.now += std::clamp(most, milliseconds(1), milliseconds(10)) + RoundTrip(s_.poll);
        TWait wait;
        wait.answers = Due();
        return wait;
    }

    bool StopRequested() const override { return false; }

    TFakeClock clock;
    std::size_t sent = 0, answered = 0, refused = 0;
    std::size_t sentInMaintenance = 0, outstandingAtMaintenance = 0;
    std::size_t sentInOutage = 0, outstandingAtOutage = 0;
    // Per line, the requests sent and the answers that asked for it again.
    std::vector<unsigned> sends, askedAgain;
    std::vector<unsigned> perSecond;
    // When each request reached the server; those the limiter turned away, and the first of
    // them; when the last wait an answer asked for ends.
    std::vector<TTime> arrivals;
    std::size_t limited = 0;
    TTime firstLimited{}, lastWaitEnds{};

    // The most requests that reached the server in one second from a second after the
    // limiter's first refusal on: the run's pace once it has slowed down.
    std::size_t MostInASecondAfterTheFirstSlowDown() const {
        if (limited == 0) return 0;
        std::size_t most = 0;
        for (std::size_t from = 0, to = 0; from < arrivals.size(); ++from) {
            if (arrivals[from] < firstLimited + seconds(1)) continue;
            to = std::max(to, from);
            while (to < arrivals.size() && arrivals[to] < arrivals[from] + seconds(1)) ++to;
            most = std::max(most, to - from);
        }
        return most;
    }

private:
    struct TRequest {
        TLineCount line;
        unsigned attempt;
        TTime sentAt;
    };

    bool InMaintenance(TTime at) const { return maintenance_.Holds(at); }
    bool InOutage(TTime at) const { return outage_.Holds(at); }

    // One of 0 to n - 1, the same every run.
    std::uint64_t Draw(std::uint64_t n) {
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return n ? (seed_ >> 33) % n : 0;
    }
    // A few milliseconds more or less.
    milliseconds Jitter(milliseconds most) { return milliseconds(Draw(most.count())); }
    std::chrono::microseconds RoundTrip(std::chrono::microseconds mean) {
        pageSeed_ = pageSeed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return mean / 2 +
               std::chrono::microseconds((pageSeed_ >> 33) % std::uint64_t(mean.count()));
    }

    // Turned away by the limiter, not as a busy answer.
    std::pair<TAnswer, TTime> Limited(std::pair<TAnswer, TTime> answer, TTime at) {
        if (limited++ == 0) firstLimited = at;
        return answer;
    }

    // The server's answer to a request that reaches it at `at`, and when it is done.
    std::pair<TAnswer, TTime> Serve(const TRequest& r, TTime at) {
        TAnswer answer{.line = r.line, .attempt = r.attempt};
        arrivals.push_back(at);
        const auto busy = [&](int status, const char16_t* retryAfter, milliseconds took) {
            answer.status = status;
            answer.retryAfter = retryAfter;
            ++refused;
            const TTime done = at + took;
            lastWaitEnds = std::max(
                lastWaitEnds,
                done + seconds(std::u16string_view(retryAfter).empty() ? 0 : retryAfter[0] - u'0'));
            if (askedAgain.size() <= r.line) askedAgain.resize(r.line + 1);
            ++askedAgain[r.line];
            return std::pair{answer, at + took};
        };
        if (InOutage(at)) return busy(0, u"", milliseconds(1));
        if (InMaintenance(at)) return busy(503, u"5", milliseconds(2));
        if (s_.busyFirst && busy_.Busy(++passed_))
            return busy(503, s_.busyRetryAfter, milliseconds(2));
        TTime start = at;
        if (s_.rate > 0) {
            const auto held = bucket_.Admit(at);
            if (!held)
                return Limited(busy(s_.limitStatus, s_.limitRetryAfter, milliseconds(2)), at);
            if (s_.delayed) start += *held;
        }
        if (s_.perSecond != 0 && (s_.perSecondFor.count() == 0 || at < TTime{} + s_.perSecondFor) &&
            counter_.TurnsAway(at))
            return Limited(busy(429, u"1", milliseconds(2)), at);
        if (!s_.busyFirst && busy_.Busy(++passed_))
            return busy(503, s_.busyRetryAfter, milliseconds(2));
        answer.status = 200;
        answer.statusText = u"OK";
        if (std::getenv("SIM_TRACE")) {  // accepted a second, for tuning
            const auto sec = std::size_t(std::chrono::duration<double>(at - TTime{}).count());
            if (perSecond.size() <= sec) perSecond.resize(sec + 1);
            ++perSecond[sec];
        }
        return {answer, start + s_.service + Jitter(s_.service / 5)};
    }

    std::vector<TAnswer> Due() {
        for (;;) {
            const auto free = std::min_element(free_.begin(), free_.end());
            if (queue_.empty()) break;
            const TTime reaches =
                std::max(*free, queue_.front().sentAt) + milliseconds(1) + Jitter(milliseconds(3));
            if (reaches > clock.now) break;
            auto [answer, done] = Serve(queue_.front(), reaches);
            queue_.pop_front();
            *free = done;
            done_.emplace(done, std::move(answer));
        }
        std::vector<TAnswer> answers;
        while (!done_.empty() && done_.begin()->first <= clock.now) {
            answers.push_back(std::move(done_.begin()->second));
            done_.erase(done_.begin());
            ++answered;
        }
        return answers;
    }

    const TServer s_;
    const faults::TFaultWindow maintenance_, outage_;
    faults::TTokenBucket bucket_;
    faults::TSecondCounter counter_;
    faults::TBusyAnswers busy_;
    std::deque<TRequest> queue_;
    std::array<TTime, kConnections> free_{};
    std::multimap<TTime, TAnswer> done_;
    std::uint64_t seed_ = 42, pageSeed_ = 7;
    std::size_t passed_ = 0;
};

class TNumbered : public TLineSource {
public:
    explicit TNumbered(TLineCount n) : n_(n) {}
    TLineCount LineCount() const override { return n_; }
    std::u16string Line(TLineCount index) const override {
        const auto k = std::to_string(index + 1);
        const std::u16string key(k.begin(), k.end());
        return key + u";" + key;
    }

private:
    TLineCount n_;
};

struct TSimulated {
    TRunOutcome outcome;
    TSimulatedServer server;
    double took = 0;
};

TSimulated Simulate(const TServer& server, TLineCount lines) {
    TSimulated run{TRunOutcome{}, TSimulatedServer(server)};
    TNumbered list(lines);
    TProgressCounts bar;
    TRunLimits limits;
    limits.clock = &run.server.clock;
    run.outcome = RunBulkRelate(
        list, [] { return std::u16string(u"https://host/"); }, [] { return TRelateMode::Relate; },
        bar, run.server, limits);
    run.took = run.server.clock.Seconds();
    return run;
}

// The time a row is measured against.
enum class TFloor {
    Plain,  // the same lines without a fault
    Rate,   // the limiter's: the lines beyond its burst at its rate
};

struct TRow {
    const char* name;
    TServer server;
    TLineCount lines;
    TFloor floor;
    // The run may take at most `factor` times its floor and `plus` seconds more.
    double factor;
    double plus = 0;
    // Refused requests, at most, as a share of the lines.
    double refusedShare = 1.0;
    // Requests sent in the fault's window, at most.
    std::size_t inWindow = 0;
    // Turned away by the limiter, busy answers aside, at most, as a share of the lines; the
    // most requests in a second once the run slowed down, as a share of the limit; the time
    // from the end of the last wait an answer asked for to the run's end, at most.
    double limitedShare = 1.0;
    double mostASecond = 0;
    double afterTheLastWait = 0;
};

void PrintTo(const TRow& row, std::ostream* os) {
    *os << row.name;
}

class SimulatedServerTest : public ::testing::TestWithParam<TRow> {};

// Every line is held, none is sent more often than its busy answers asked, and the run takes
// little longer than the server allows.
TEST_P(SimulatedServerTest, TheRunTakesWhatTheServerAllows) {
    const auto& row = GetParam();
    const auto run = Simulate(row.server, row.lines);
    for (TLineCount i = 0; i < row.lines; ++i)
        ASSERT_EQ(run.outcome.State(i), TLineState::Accepted)
            << "line " << i << ", stop " << int(run.outcome.stopReason) << " at " << run.took;
    EXPECT_FALSE(run.outcome.Stopped()) << int(run.outcome.stopReason);
    for (TLineCount i = 0; i < row.lines; ++i) {
        const unsigned asked = i < run.server.askedAgain.size() ? run.server.askedAgain[i] : 0;
        ASSERT_EQ(run.server.sends[i], 1 + asked) << "line " << i;
    }
    double floor = 0;
    if (row.floor == TFloor::Plain) {
        floor = Simulate(TServer{.service = row.server.service,
                                 .evaluation = row.server.evaluation,
                                 .poll = row.server.poll},
                         row.lines)
                    .took;
    } else {
        const double rate = row.server.rate ? row.server.rate : row.server.perSecond;
        floor = (double(row.lines) - row.server.burst) / rate;
    }
    std::printf(
        "[ figures  ] %s: %.1f s, floor %.1f s (%.2fx), %zu refused (%zu by the limiter), %zu "
        "sent in the fault's window, %zu at most in a second after the first slow-down, the "
        "end %.2f s after the last wait asked for\n",
        row.name, run.took, floor, run.took / floor, run.server.refused, run.server.limited,
        run.server.sentInMaintenance + run.server.sentInOutage,
        run.server.MostInASecondAfterTheFirstSlowDown(),
        run.took - std::chrono::duration<double>(run.server.lastWaitEnds - TTime{}).count());
    if (std::getenv("SIM_TRACE")) {
        for (unsigned n : run.server.perSecond) std::printf("%u ", n);
        std::printf("\n");
    }
    EXPECT_LE(run.took, row.factor * floor + row.plus) << run.server.refused << " refused";
    EXPECT_LE(double(run.server.refused), row.refusedShare * double(row.lines));
    EXPECT_LE(double(run.server.limited), row.limitedShare * double(row.lines));
    const double limit = row.server.rate ? row.server.rate : row.server.perSecond;
    const std::size_t most = run.server.MostInASecondAfterTheFirstSlowDown();
    if (row.mostASecond != 0) {
        EXPECT_LE(double(most), row.mostASecond * limit);
    }
    const double afterTheLastWait =
        run.took - std::chrono::duration<double>(run.server.lastWaitEnds - TTime{}).count();
    if (row.afterTheLastWait != 0) {
        EXPECT_LE(afterTheLastWait, row.afterTheLastWait);
    }
    if (row.server.maintenanceFor.count() != 0) {
        EXPECT_LE(run.server.sentInMaintenance, row.inWindow);
    }
    if (row.server.outageFor.count() != 0) {
        EXPECT_LE(run.server.sentInOutage, row.inWindow);
    }
}

constexpr milliseconds kSlow{200};
// The development server's answer, as the browser sees it.
constexpr milliseconds kFast{2};
constexpr std::chrono::microseconds kSlowEvaluation{5000}, kSlowPoll{10000};

// The goals: a busy answer now and then costs little more than its own wait; a limiter is
// followed near its rate; a maintenance or an outage costs its length, and few requests.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatedServerTest,
    ::testing::Values(
        TRow{"plain", {}, 2000, TFloor::Plain, 1.0},
        TRow{"slow", {.service = kSlow}, 1000, TFloor::Plain, 1.0},
        TRow{"busyEvery50", {.busyEvery = 50}, 2000, TFloor::Plain, 1.5, 2},
        // The run ends within half a second of the last wait an answer asked for.
        TRow{.name = "busyEvery25RetryAfter2",
             .server = {.busyEvery = 25, .busyRetryAfter = u"2"},
             .lines = 500,
             .floor = TFloor::Plain,
             .factor = 1.5,
             .plus = 2,
             .afterTheLastWait = 0.5},
        TRow{.name = "busyEvery25RetryAfter2Long",
             .server = {.busyEvery = 25, .busyRetryAfter = u"2"},
             .lines = 2000,
             .floor = TFloor::Plain,
             .factor = 1.5,
             .plus = 2,
             .afterTheLastWait = 0.5},
        TRow{"busyOneIn25AtRandomRetryAfter2",
             {.busyEvery = 25, .busyRetryAfter = u"2", .busyAtRandom = true},
             2000,
             TFloor::Plain,
             1.5,
             2},
        TRow{"busyEvery50Slow", {.busyEvery = 50, .service = kSlow}, 1000, TFloor::Plain, 1.5, 2},
        // A wiki's counter with its busy answers: at most a tenth turned away by the counter.
        TRow{.name = "tooManyAbove40AndBusyEvery25",
             .server = {.perSecond = 40, .busyEvery = 25, .busyRetryAfter = u"2"},
             .lines = 500,
             .floor = TFloor::Rate,
             .factor = 1.3,
             .limitedShare = 0.1},
        // The development server's stand-in for it, fast as it answers, counting every request
        // it gets for its busy answers.
        TRow{.name = "tooManyAbove40AndBusyEvery25Fast",
             .server = {.perSecond = 40,
                        .busyEvery = 25,
                        .busyRetryAfter = u"2",
                        .busyFirst = true,
                        .service = kFast},
             .lines = 500,
             .floor = TFloor::Rate,
             .factor = 1.3,
             .limitedShare = 0.1},
        // The development server's stand-in for it, its limiter without a burst, fast as it
        // answers, counting every request it gets for its busy answers: short of 1.3, as the
        // first window costs a pause of a second and the requests go only as evenly spaced
        // as the page's round trips let them, see below.
        TRow{"limit40NoBurst429RetryAfter1AndBusyEvery25",
             {.rate = 40,
              .limitStatus = 429,
              .limitRetryAfter = u"1",
              .busyEvery = 25,
              .busyRetryAfter = u"2",
              .busyFirst = true,
              .service = kFast},
             500,
             TFloor::Rate,
             1.6},
        // The same limiter alone: its first window and pause cost a second, and the requests
        // reach it spread by up to 3 ms here (loopback: about 1.2 times its floor).
        TRow{"limit40NoBurst429RetryAfter1",
             {.rate = 40, .limitStatus = 429, .limitRetryAfter = u"1", .service = kFast},
             500,
             TFloor::Rate,
             1.4},
        // A wiki's counter alone: at most a tenth turned away, and once the run has slowed
        // down no second with more than a quarter above the limit.
        TRow{.name = "tooManyAbove40",
             .server = {.perSecond = 40},
             .lines = 500,
             .floor = TFloor::Rate,
             .factor = 1.25,
             .refusedShare = 0.1,
             .mostASecond = 1.25},
        // 429s for a second and then none, on a page that sends one request a loop up to about
        // 90 a second: the run climbs back past it to its full speed, many a loop, in seconds.
        TRow{"tooManyAbove40ForASecond",
             {.perSecond = 40,
              .perSecondFor = seconds(1),
              .service = kFast,
              .evaluation = std::chrono::microseconds(3000),
              .poll = std::chrono::microseconds(7000)},
             4000,
             TFloor::Plain,
             1.5,
             6},
        TRow{"limit20NoBurst", {.rate = 20}, 1000, TFloor::Rate, 1.2, 0, 0.1},
        TRow{
            "limit20NoBurst429", {.rate = 20, .limitStatus = 429}, 1000, TFloor::Rate, 1.2, 0, 0.1},
        TRow{"limit20Burst20", {.rate = 20, .burst = 20}, 1000, TFloor::Rate, 1.2, 0, 0.1},
        TRow{"limit20Burst20429",
             {.rate = 20, .burst = 20, .limitStatus = 429},
             1000,
             TFloor::Rate,
             1.2,
             0,
             0.1},
        TRow{"limit20Burst20Delayed",
             {.rate = 20, .burst = 20, .delayed = true},
             1000,
             TFloor::Rate,
             1.2,
             0,
             0.1},
        TRow{"limit20Burst20Delayed429",
             {.rate = 20, .burst = 20, .delayed = true, .limitStatus = 429},
             1000,
             TFloor::Rate,
             1.2,
             0,
             0.1},
        // Short of 1.2: without a burst the limiter takes requests only as evenly spaced as its
        // rate, one every 10 ms, and the page's round trips and the connections' jitter of a
        // few milliseconds refuse one from about 80 a second on.
        TRow{"limit100NoBurst", {.rate = 100, .service = kFast}, 2000, TFloor::Rate, 1.4, 0, 0.1},
        TRow{"limit100Burst100", {.rate = 100, .burst = 100}, 2000, TFloor::Rate, 1.2, 0, 0.15},
        // nginx in front of a page as slow as under the sanitizers.
        TRow{"limit50Burst20SlowPage",
             {.rate = 50, .burst = 20, .evaluation = kSlowEvaluation, .poll = kSlowPoll},
             1000,
             TFloor::Rate,
             1.2,
             0,
             0.1},
        TRow{"limit50Burst20SlowPage429",
             {.rate = 50,
              .burst = 20,
              .limitStatus = 429,
              .evaluation = kSlowEvaluation,
              .poll = kSlowPoll},
             1000,
             TFloor::Rate,
             1.2,
             0,
             0.1},
        TRow{"limit20Burst20AndBusyEvery25",
             {.rate = 20, .burst = 20, .busyEvery = 25, .busyRetryAfter = u"2"},
             1000,
             TFloor::Rate,
             1.3,
             0,
             0.15},
        TRow{"maintenance",
             {.maintenanceFrom = seconds(3), .maintenanceFor = seconds(10)},
             2000,
             TFloor::Plain,
             1.15,
             15 * 1.15,
             1.0,
             20},
        TRow{"outage",
             {.outageFrom = seconds(3), .outageFor = seconds(10)},
             2000,
             TFloor::Plain,
             1.15,
             25,
             1.0,
             20},
        TRow{"outageAtALimit",
             {.rate = 100, .burst = 100, .outageFrom = seconds(3), .outageFor = seconds(10)},
             2000,
             TFloor::Rate,
             1.2,
             25,
             1.0,
             20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
