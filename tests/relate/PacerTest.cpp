#include <gtest/gtest.h>

#include <algorithm>

#include "Fakes.h"
#include "Pacer.h"

namespace varnock {
namespace {

using std::chrono::milliseconds;
using TTime = TPacer::TTime;

using TClock = fakes::TFakeClock;

// `n` answers served, one every `every`, each to a request sent just before it.
void ServeEvery(TPacer& pacer, TClock& clock, std::size_t n, TTime::duration every) {
    for (std::size_t k = 0; k < n; ++k) {
        clock.now += every;
        pacer.Answered(TPace::Served, clock.now);
    }
}

struct PacerTest : ::testing::Test {
    TClock clock;
    TPacer pacer{clock};

    // `n` answers served over `over`, evenly, each to a request sent just before it.
    void Serve(std::size_t n, milliseconds over) { ServeEvery(pacer, clock, n, over / n); }
    double Rate() const { return pacer.Rate().value_or(-1); }
    // `n` answers served, each after the time the rate set gives a request.
    void ServeAtTheRate(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            ServeEvery(pacer, clock, 1,
                       std::chrono::duration_cast<TTime::duration>(
                           std::chrono::duration<double>(1.0 / Rate())));
    }
};

TEST_F(PacerTest, NoRateUntilTheServerThrottles) {
    EXPECT_FALSE(pacer.Rate());
    EXPECT_EQ(pacer.MayStart(0), 32u);
    EXPECT_EQ(pacer.MayStart(30), 2u);
    // The first second it stays the first window: a limiter that counts seconds shows there.
    Serve(100, milliseconds(990));
    EXPECT_EQ(pacer.MayStart(0), 32u);
    // Then the window grows with every answer, up to the most outstanding.
    clock.now = TTime{} + TWindow::kFirstFor;
    Serve(100, milliseconds(50));
    EXPECT_EQ(pacer.MayStart(0), 132u);
    Serve(1000, milliseconds(50));
    EXPECT_EQ(pacer.MayStart(0), 256u);
    EXPECT_EQ(pacer.NextStart(256), TTime::max());
    EXPECT_FALSE(pacer.Rate());
}

// A batch worth an evaluation: an eighth of the window, within the batch, while there is no
// rate; one at a rate, and while probing.
TEST_F(PacerTest, ABatchIsWorthAShareOfTheWindow) {
    EXPECT_EQ(pacer.Worth(256), 4u);  // 32 / 8
    EXPECT_EQ(pacer.Worth(2), 2u);
    clock.now += TWindow::kFirstFor;
    Serve(1000, milliseconds(1000));
    EXPECT_EQ(pacer.Worth(256), 32u);
    EXPECT_EQ(pacer.Worth(0), 1u);
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_EQ(pacer.Worth(256), 1u);
    TClock c;
    TPacer probing(c);
    probing.Answered(TPace::Unreached, c.now);
    EXPECT_EQ(probing.Worth(256), 1u);
}

// A throttled answer sets the rate below what was served in the last second.
TEST_F(PacerTest, AThrottledAnswerDropsTheRateBelowTheRateServed) {
    const struct {
        std::size_t served;
        milliseconds over;
        double rate;
    } cases[] = {
        {50, milliseconds(1000), 40}, {200, milliseconds(500), 160}, {1, milliseconds(10), 1}};
    for (const auto& c : cases) {
        TClock caseClock;
        TPacer p(caseClock);
        ServeEvery(p, caseClock, c.served, c.over / c.served);
        p.Answered(TPace::TooFast, caseClock.now);
        ASSERT_TRUE(p.Rate()) << c.served;
        EXPECT_DOUBLE_EQ(*p.Rate(), c.rate) << c.served;
        // The run starts requests at that rate, not more.
        EXPECT_EQ(p.MayStart(0), 0u);
        caseClock.now += milliseconds(1000);
        EXPECT_LE(p.MayStart(0), std::size_t(std::max(1.0, c.rate / 10))) << c.served;
    }
}

// At a rate, one request at a time while a poll's 15 ms hold fewer than two: one that went
// late does not let the next go sooner. From two on, those of a poll go together.
TEST_F(PacerTest, ARateLetsOneGoAtATimeBelowTwoAPoll) {
    const struct {
        std::size_t served;
        double rate;
        std::size_t atOnce;
    } cases[] = {{100, 80, 1}, {160, 128, 1}, {500, 400, 6}};
    for (const auto& c : cases) {
        TClock caseClock;
        TPacer p(caseClock);
        ServeEvery(p, caseClock, c.served, milliseconds(1000) / c.served);
        p.Answered(TPace::TooFast, caseClock.now);
        ASSERT_DOUBLE_EQ(*p.Rate(), c.rate);
        caseClock.now += milliseconds(500);  // late
        EXPECT_EQ(p.MayStart(0), c.atOnce) << c.rate;
        p.Started(c.atOnce);
        EXPECT_EQ(p.MayStart(0), 0u) << c.rate;
        EXPECT_EQ(p.NextStart(0), caseClock.now + std::chrono::duration_cast<TTime::duration>(
                                                      std::chrono::duration<double>(1 / c.rate)))
            << c.rate;
    }
}

// Throttled answers to requests sent before the rate dropped tell nothing new; one to a
// request sent after it drops the rate again.
TEST_F(PacerTest, OneDropPerCrowd) {
    Serve(100, milliseconds(1000));
    const TTime before = clock.now;
    pacer.Answered(TPace::TooFast, before);
    EXPECT_DOUBLE_EQ(Rate(), 80);
    clock.now += milliseconds(5);
    for (int k = 0; k < 50; ++k) pacer.Answered(TPace::TooFast, before - milliseconds(1));
    EXPECT_DOUBLE_EQ(Rate(), 80);
    // Nor does one that comes within the same crowd's time.
    clock.now += milliseconds(100);
    pacer.Answered(TPace::TooFast, before + milliseconds(1));
    EXPECT_DOUBLE_EQ(Rate(), 80);
    clock.now += milliseconds(200);
    pacer.Answered(TPace::TooFast, before + milliseconds(1));
    EXPECT_LT(Rate(), 80);
}

// After a drop, accepted answers bring the rate back near where it was in well under a
// second, and beyond it after that; without answers it stays. A second drop at about the same
// rate makes the growth beyond it slower: the run stays near the rate it found.
TEST_F(PacerTest, TheRateGrowsBackWithAcceptedAnswers) {
    Serve(100, milliseconds(1000));
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_DOUBLE_EQ(Rate(), 80);
    clock.now += milliseconds(500);
    EXPECT_DOUBLE_EQ(Rate(), 80);

    const auto growth = [](TPacer& p, TClock& c, int steps = 20) {
        std::vector<double> rates;
        for (int k = 0; k < steps; ++k) {
            ServeEvery(p, c, 10, milliseconds(10));
            rates.push_back(*p.Rate());
        }
        return rates;
    };
    TClock c;
    TPacer p(c);
    ServeEvery(p, c, 100, milliseconds(10));
    p.Answered(TPace::TooFast, c.now);
    TClock c2 = c;
    TPacer p2 = p;
    const auto first = growth(p, c);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_GE(first[6], 95);  // 0.7 s on
    EXPECT_LE(first[6], 105);
    EXPECT_GT(first[19], 150);  // 2 s on, as far as the served rate lets it
    // Throttled again at about that rate, 0.7 s on.
    growth(p2, c2, 7);
    p2.Answered(TPace::TooFast, c2.now);
    const auto second = growth(p2, c2);
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    EXPECT_LT(second[19], 120);
}

// Turned away before anything was served, the run knows no rate: it doubles with what is
// served over the last 150 ms, until the next slow-down measures the rate over as long.
// A slow-down at about the rate of the one before falls back only a little: the rate is found.
TEST_F(PacerTest, ARateNotKnownDoublesAndOneFoundStaysNearIt) {
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_DOUBLE_EQ(Rate(), 1);
    Serve(3, milliseconds(150));
    EXPECT_NEAR(Rate(), 2 * 3 / 0.15, 1e-9);
    Serve(3, milliseconds(150));
    const double served = 4 / 0.15;  // in the last 150 ms
    EXPECT_NEAR(Rate(), 2 * served, 1e-9);
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_NEAR(Rate(), 0.8 * served, 1e-9);
    // Known now: it climbs as after any slow-down, not by doubling.
    Serve(3, milliseconds(150));
    EXPECT_LT(Rate(), served);

    ServeAtTheRate(12);  // at about that rate
    const double before = Rate();
    pacer.Answered(TPace::TooFast, clock.now);
    // From the rate set, less the one turned away among the 16 answers since the slow-down.
    EXPECT_NEAR(Rate(), 0.97 * before * 15 / 16, 1e-9);
}

// A few answers served in the first milliseconds are no rate: a limiter without a burst
// serves one or two of the first window whatever its rate, and the run starts blind.
TEST_F(PacerTest, AFewAnswersServedAtFirstAreNoRate) {
    Serve(2, milliseconds(40));
    for (int k = 0; k < 8; ++k) pacer.Answered(TPace::Throttled, clock.now);
    EXPECT_DOUBLE_EQ(Rate(), 0.8 * 2);  // served 2 in the run's first second
    clock.now += milliseconds(100);
    Serve(3, milliseconds(150));
    EXPECT_NEAR(Rate(), 2 * 3 / 0.15, 1e-9);  // doubling with what is served

    // Ten served: a rate, over the run's first second at least.
    TClock c;
    TPacer known(c);
    ServeEvery(known, c, 10, milliseconds(4));
    known.Answered(TPace::TooFast, c.now);
    EXPECT_DOUBLE_EQ(*known.Rate(), 0.8 * 10);
}

// At a rate, a slow-down falls back from the rate set, less the share turned away since the
// last one, not from what the last second served while the rate climbed; from a climb well
// past the last limit, to the rate of a second before.
TEST_F(PacerTest, ASlowDownAtARateFallsBackFromTheRateSet) {
    Serve(100, milliseconds(1000));
    pacer.Answered(TPace::TooFast, clock.now);
    ASSERT_DOUBLE_EQ(Rate(), 80);
    // The rate climbs while the server serves what the run sends, the rate set.
    ServeAtTheRate(120);
    const double set = Rate();
    for (int k = 0; k < 2; ++k) pacer.Answered(TPace::Throttled, clock.now);
    // 2 of 122 turned away; the last second served less than the rate set, with the climb.
    // More than a fifth above the last slow-down's: not found yet, back to 0.8 of it.
    ASSERT_GT(set * 120 / 122, 1.2 * 100);
    EXPECT_NEAR(Rate(), 0.8 * set * 120 / 122, 1e-9);

    // A climb well past the last limit goes back to the rate it had a second before, which
    // the server took, not to a share of where it got: the rate climbs to twice what is
    // served, 100 a second, and a limiter that counts whole seconds turned away only the end.
    TClock c;
    TPacer unsent(c);
    ServeEvery(unsent, c, 100, milliseconds(10));
    unsent.Answered(TPace::TooFast, c.now);
    ServeEvery(unsent, c, 100, milliseconds(10));
    const double aSecondBefore = *unsent.Rate();
    ServeEvery(unsent, c, 100, milliseconds(10));
    ASSERT_GT(*unsent.Rate(), 150);
    ASSERT_GT(aSecondBefore, 100);
    unsent.Answered(TPace::TooFast, c.now);
    // Within a fifth of the last limit, 100: found again, and kept just below.
    ASSERT_LT(aSecondBefore, 1.2 * 100);
    EXPECT_NEAR(*unsent.Rate(), 0.97 * aSecondBefore, 1e-9);
}

// The answers that slowed the run down are not judged again: a busy answer among the next
// twenty is that request's, as a 429 and every 25th answer busy are one slow-down, not two.
TEST_F(PacerTest, ASlowDownIsJudgedByTheAnswersAfterIt) {
    clock.now += TWindow::kFirstFor;  // the window grows
    Serve(10, milliseconds(100));
    pacer.Answered(TPace::Throttled, clock.now, milliseconds(2000));  // every 25th
    Serve(5, milliseconds(50));
    pacer.Answered(TPace::TooFast, clock.now);
    clock.now += milliseconds(300);
    Serve(9, milliseconds(90));
    // A slow-down halves the window; answers served grow it by one each.
    const std::size_t window = pacer.Window();
    pacer.Answered(TPace::Throttled, clock.now, milliseconds(2000));
    EXPECT_EQ(pacer.Window(), window);
    EXPECT_EQ(pacer.PausedUntil(), TTime{});
    // Two of the ten since, and 4 of the 36 answers of the run: the server limits the rate.
    Serve(8, milliseconds(80));
    pacer.Answered(TPace::Throttled, clock.now, milliseconds(2000));
    EXPECT_EQ(pacer.Window(), (window + 8) / 2);
}

// A pause in force is its crowd's: an answer to a request sent before it began that asks for
// longer delays its own line, not the run; one sent since that asks for longer does.
TEST_F(PacerTest, APauseIsNotLengthenedByItsOwnCrowd) {
    Serve(20, milliseconds(200));
    const TTime sent = clock.now - milliseconds(1);
    for (int k = 0; k < 20; ++k) pacer.Answered(TPace::TooFast, sent, milliseconds(1000));
    const TTime until = clock.now + milliseconds(1000);
    ASSERT_EQ(pacer.PausedUntil(), until);
    clock.now += milliseconds(5);
    pacer.Answered(TPace::Throttled, sent, milliseconds(2000));  // every 25th, say
    EXPECT_EQ(pacer.PausedUntil(), until);
    clock.now = until;
    pacer.Answered(TPace::Throttled, until, milliseconds(2000));  // after it: one busy answer
    EXPECT_EQ(pacer.PausedUntil(), until);
    clock.now += milliseconds(5);
    pacer.Answered(TPace::Throttled, until, milliseconds(2000));  // two, and nothing served
    EXPECT_EQ(pacer.PausedUntil(), clock.now + milliseconds(2000));
}

// A Retry-After among most answers throttled holds every request until it ends; then one
// goes, the rest at the rate.
TEST_F(PacerTest, ARetryAfterPausesAndThenSpreads) {
    Serve(100, milliseconds(1000));
    pacer.Answered(TPace::TooFast, clock.now);
    for (int k = 0; k < 13; ++k) pacer.Answered(TPace::Throttled, clock.now - milliseconds(1));
    EXPECT_EQ(pacer.PausedUntil(), TTime{});  // 14 of the last 20 answers: not yet 3 in 4
    pacer.Answered(TPace::Throttled, clock.now - milliseconds(1), milliseconds(3000));
    EXPECT_DOUBLE_EQ(Rate(), 80);
    const TTime until = clock.now + milliseconds(3000);
    EXPECT_EQ(pacer.PausedUntil(), until);
    EXPECT_EQ(pacer.NextStart(0), until);
    for (auto step : {milliseconds(0), milliseconds(1000), milliseconds(2999)}) {
        clock.now = until - milliseconds(3000) + step;
        EXPECT_EQ(pacer.MayStart(0), 0u) << step.count();
    }
    clock.now = until;
    EXPECT_EQ(pacer.MayStart(0), 1u);
    pacer.Started(1);
    EXPECT_EQ(pacer.MayStart(0), 0u);
    // At 80 a second: one every 12.5 ms, at most those of one poll at once.
    EXPECT_EQ(pacer.NextStart(0), until + std::chrono::microseconds(12500));
    clock.now = until + milliseconds(1000);
    EXPECT_EQ(pacer.MayStart(0), 1u);
    // An earlier end asked for later does not shorten it.
    pacer.Answered(TPace::Throttled, clock.now - milliseconds(2000), milliseconds(10));
    EXPECT_EQ(pacer.PausedUntil(), clock.now + milliseconds(10));
}

// A busy answer now and then is that request's: no rate, no pause, however long it asks to
// wait. A 429 is the client's own pace; a real share of busy answers, the server's limit.
TEST_F(PacerTest, TheRunSlowsOnlyWhenTheServerThrottlesAsAWhole) {
    clock.now += TWindow::kFirstFor;  // the window grows
    for (int k = 0; k < 10; ++k) {
        Serve(19, milliseconds(100));
        pacer.Answered(TPace::Throttled, clock.now, milliseconds(2000));
    }
    EXPECT_FALSE(pacer.Rate());
    EXPECT_EQ(pacer.PausedUntil(), TTime{});
    EXPECT_EQ(pacer.Window(), 32u + 190u);  // never halved

    // One in five, with the wait named or not: a real share.
    for (const auto wait : {std::optional(milliseconds(2000)), std::optional<milliseconds>()}) {
        TClock c;
        TPacer share(c);
        for (int k = 0; k < 20; ++k) {
            c.now += milliseconds(10);
            if (k % 5 == 4)
                share.Answered(TPace::Throttled, c.now, wait);
            else
                share.Answered(TPace::Served, c.now);
        }
        EXPECT_TRUE(share.Rate()) << wait.has_value();
    }

    // Two busy answers close together among many served, as answers come out of order or
    // at random: two in 20, but 2 in 100, a busy moment while each names its wait. Without
    // it, a limiter's: the rate drops.
    for (const auto wait : {std::optional(milliseconds(2000)), std::optional<milliseconds>()}) {
        TClock c;
        TPacer close(c);
        ServeEvery(close, c, 90, milliseconds(10));
        for (int k = 0; k < 2; ++k) {
            c.now += milliseconds(10);
            close.Answered(TPace::Throttled, c.now, wait);
            ServeEvery(close, c, 4, milliseconds(10));
        }
        EXPECT_EQ(close.Rate().has_value(), !wait) << wait.has_value();
    }

    TClock d;
    TPacer tooFast(d);
    d.now += milliseconds(10);
    tooFast.Answered(TPace::TooFast, d.now);
    EXPECT_TRUE(tooFast.Rate());
}

// Turned away as often below the last slow-down's rate as at it: the server does not limit
// the rate, and the rate doubles. More turned away after that than at the slow-down: a limit
// after all, and from then on the rate falls again.
TEST_F(PacerTest, DoublesWhileSlowingDownDoesNotHelpUntilALimitShows) {
    Serve(100, milliseconds(1000));
    pacer.Answered(TPace::TooFast, clock.now);  // 1 in 101
    ASSERT_DOUBLE_EQ(Rate(), 80);
    clock.now += milliseconds(300);
    Serve(9, milliseconds(90));
    pacer.Answered(TPace::TooFast, clock.now);  // 1 in 10 below that rate
    EXPECT_DOUBLE_EQ(Rate(), 200);
    clock.now += milliseconds(300);
    Serve(9, milliseconds(90));
    pacer.Answered(TPace::TooFast, clock.now);  // 2 in 20: more than at the slow-down
    const double limited = Rate();
    EXPECT_LT(limited, 200);
    clock.now += milliseconds(300);
    Serve(9, milliseconds(90));
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_LT(Rate(), limited);
}

// The doubt needs the run to have gone slower: a rate set lower that the page did not send
// below (its round trips held it back) tells nothing of whether slowing down helps.
TEST_F(PacerTest, DoubtsOnlyARateThePageSentBelow) {
    for (const std::size_t sentAfter : {10, 40}) {
        SCOPED_TRACE(sentAfter);
        TClock c;
        TPacer p{c};
        for (int k = 0; k < 100; ++k) {  // 100 a second, sent and served
            p.Started(1);
            c.now += milliseconds(10);
            p.Answered(TPace::Served, c.now);
        }
        p.Answered(TPace::TooFast, c.now);
        ASSERT_DOUBLE_EQ(*p.Rate(), 80);
        p.Started(sentAfter);  // over the next 390 ms: 26 or 103 a second
        c.now += milliseconds(300);
        ServeEvery(p, c, 9, milliseconds(10));
        const double before = *p.Rate();
        p.Answered(TPace::TooFast, c.now);
        if (sentAfter == 10)
            EXPECT_DOUBLE_EQ(*p.Rate(), 200);
        else
            EXPECT_LT(*p.Rate(), before);
    }
}

// Nearly every answer busy with a Retry-After, at a rate: maintenance. The run pauses and the
// rate it had stands for after it; 429s instead say the run is too fast, and it slows.
TEST_F(PacerTest, MaintenancePausesWithoutLoweringTheRate) {
    Serve(100, milliseconds(1000));
    pacer.Answered(TPace::TooFast, clock.now);
    const double rate = Rate();
    // The answers under way come at once, then one now and then.
    for (int k = 0; k < 40; ++k) {
        clock.now += milliseconds(k < 20 ? 5 : 300);
        pacer.Answered(TPace::Throttled, clock.now, milliseconds(5000));
    }
    EXPECT_GT(pacer.PausedUntil(), clock.now);
    EXPECT_DOUBLE_EQ(Rate(), rate);

    TClock c;
    TPacer tooFast(c);
    ServeEvery(tooFast, c, 100, milliseconds(10));
    tooFast.Answered(TPace::TooFast, c.now);
    const double first = *tooFast.Rate();
    for (int k = 0; k < 40; ++k) {
        c.now += milliseconds(k < 20 ? 5 : 300);
        tooFast.Answered(TPace::TooFast, c.now, milliseconds(1000));
    }
    EXPECT_GT(tooFast.PausedUntil(), c.now);
    EXPECT_LT(*tooFast.Rate(), first);
}

// After a pause, the answers that caused it are not judged again: a busy answer among those
// served since is that request's. Throttled again before anything was served, the run waits
// again.
TEST_F(PacerTest, APauseIsJudgedByTheAnswersAfterIt) {
    const auto flood = [](TPacer& p, TClock& c) {
        ServeEvery(p, c, 40, milliseconds(5));
        for (int k = 0; k < 20; ++k) p.Answered(TPace::TooFast, c.now, milliseconds(1000));
        EXPECT_EQ(p.PausedUntil(), c.now + milliseconds(1000));
        c.now = p.PausedUntil();
    };
    flood(pacer, clock);
    const TTime ended = clock.now;
    ServeEvery(pacer, clock, 9, milliseconds(30));
    pacer.Answered(TPace::Throttled, clock.now, milliseconds(2000));
    EXPECT_EQ(pacer.PausedUntil(), ended);

    TClock c;
    TPacer again(c);
    flood(again, c);
    const TTime over = c.now;
    c.now += milliseconds(30);
    again.Answered(TPace::Throttled, c.now, milliseconds(2000));
    EXPECT_EQ(again.PausedUntil(), over);  // one busy answer
    again.Answered(TPace::Throttled, c.now, milliseconds(2000));
    EXPECT_EQ(again.PausedUntil(), c.now + milliseconds(2000));
}

// Network errors: one probe at a time, 1, 2, 4, 8, 8 s apart plus up to a quarter; errors of
// requests sent before the first do not lengthen the wait; an answer ends the probing.
TEST_F(PacerTest, AnOutageIsProbed) {
    clock.random = 0.5;
    Serve(50, milliseconds(500));
    const TTime first = clock.now;
    pacer.Answered(TPace::Unreached, first - milliseconds(5));
    EXPECT_TRUE(pacer.Probing());
    for (int k = 0; k < 100; ++k) pacer.Answered(TPace::Unreached, first - milliseconds(1));
    EXPECT_EQ(pacer.NextStart(0), first + milliseconds(1125));
    EXPECT_EQ(pacer.MayStart(0), 0u);
    std::vector<long long> waits;
    TTime at = first;
    for (int probe = 0; probe < 5; ++probe) {
        const TTime next = pacer.NextStart(0);
        waits.push_back(std::chrono::duration_cast<milliseconds>(next - at).count());
        clock.now = next;
        ASSERT_EQ(pacer.MayStart(0), 1u);
        pacer.Started(1);
        EXPECT_EQ(pacer.MayStart(1), 0u);
        EXPECT_EQ(pacer.MayStart(0), 0u);  // its answer first
        clock.now += milliseconds(2);
        at = clock.now;
        pacer.Answered(TPace::Unreached, next);
    }
    EXPECT_EQ(waits[0], 1125);
    EXPECT_EQ(waits[1], 2250);
    EXPECT_EQ(waits[2], 4500);
    EXPECT_EQ(waits[3], 9000);
    EXPECT_EQ(waits[4], 9000);
    // A probe answered: sending resumes, from a small window.
    clock.now = pacer.NextStart(0);
    pacer.Started(1);
    pacer.Answered(TPace::Served, clock.now);
    EXPECT_FALSE(pacer.Probing());
    EXPECT_EQ(pacer.MayStart(0), 33u);  // 32, and one for the answer
}

// The pace stands where its parts put it: no rate until the server asks, a rate after a 429,
// paused while a Retry-After holds every request, probing while nothing answers.
TEST_F(PacerTest, TheStateIsWhereThePartsStand) {
    EXPECT_EQ(pacer.State(), TPacerState::NoRate);
    Serve(40, milliseconds(200));
    pacer.Answered(TPace::TooFast, clock.now);
    EXPECT_EQ(pacer.State(), TPacerState::AtRate);
    for (int k = 0; k < 20; ++k) pacer.Answered(TPace::TooFast, clock.now, milliseconds(1000));
    EXPECT_EQ(pacer.State(), TPacerState::Paused);
    clock.now = pacer.PausedUntil();
    EXPECT_EQ(pacer.State(), TPacerState::AtRate);
    pacer.Answered(TPace::Unreached, clock.now);
    EXPECT_EQ(pacer.State(), TPacerState::Probing);
    pacer.Answered(TPace::Served, clock.now);
    EXPECT_EQ(pacer.State(), TPacerState::AtRate);
}

}  // namespace
}  // namespace varnock
