#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BulkRelate.h"
#include "Fakes.h"
#include "TimeLeft.h"

namespace varnock {
namespace {

using namespace std::chrono_literals;
using TTime = std::chrono::steady_clock::time_point;

using fakes::Narrow;

// Lines done at a steady pace, sampled as a run moves the bar.
struct TPacedRun {
    TTime start{};
    TTimeLeft estimate{start};
    TLineCount all = 1000;
    double done = 0;

    // Lets `span` pass at `perSecond` lines a second, sampled every 100 ms.
    void Run(std::chrono::milliseconds span, double perSecond, TTime& now) {
        for (auto passed = 0ms; passed < span; passed += 100ms) {
            now += 100ms;
            done = std::min(double(all), done + perSecond / 10);
            estimate.Sample(now, TLineCount(done), all);
        }
    }
    double LeftSeconds() const { return std::chrono::duration<double>(*estimate.Left()).count(); }
};

TEST(TimeLeftTest, NothingUntilTheRunHasLastedAFewSeconds) {
    TPacedRun run;
    TTime now = run.start;
    run.Run(2900ms, 10, now);
    EXPECT_FALSE(run.estimate.Left());
    run.Run(200ms, 10, now);
    ASSERT_TRUE(run.estimate.Left());
    // 969 lines to go at 10 a second.
    EXPECT_NEAR(run.LeftSeconds(), 96.9, 1.0);
}

TEST(TimeLeftTest, SteadyPaceCountsDown) {
    TPacedRun run;
    TTime now = run.start;
    run.Run(30s, 10, now);
    EXPECT_NEAR(run.LeftSeconds(), 70, 0.5);
    run.Run(30s, 10, now);
    EXPECT_NEAR(run.LeftSeconds(), 40, 0.5);
}

// The first moments fill the room for outstanding requests at once; that burst is no pace.
TEST(TimeLeftTest, TheFirstBurstIsNoPace) {
    TPacedRun run;
    TTime now = run.start;
    now += 10ms;
    run.done = 256;
    run.estimate.Sample(now, 256, run.all);
    run.Run(5s, 10, now);
    // 694 lines to go at 10 a second, not at the 60 a second that the start suggests.
    EXPECT_NEAR(run.LeftSeconds(), 69.4, 2.0);
}

// When the pace halves, the time left follows within seconds, but never at one leap.
TEST(TimeLeftTest, AChangeOfPaceIsSmoothed) {
    TPacedRun run;
    run.all = 2000;
    TTime now = run.start;
    run.Run(30s, 20, now);
    double previous = run.LeftSeconds();
    EXPECT_NEAR(previous, 70, 0.5);
    double largestStep = 0;
    for (int second = 0; second < 40; ++second) {
        run.Run(1s, 10, now);
        const double left = run.LeftSeconds();
        largestStep = std::max(largestStep, std::abs(left - previous));
        previous = left;
    }
    // Without smoothing the first second at the new pace would add about 70 s at once.
    EXPECT_LT(largestStep, 25);
    // 1000 lines to go at 10 a second, once the old pace has left the window.
    EXPECT_NEAR(previous, (2000 - 600 - 400) / 10.0, 5);
}

// What is told every 10 s moves on, also while the run slows down: the pace is that of its
// last seconds, not of a stretch long gone.
TEST(TimeLeftTest, ToldEveryTenSecondsItMoves) {
    for (const double slowing : {0.0, 0.2}) {
        TPacedRun run;
        run.all = 2000;
        TTime now = run.start;
        run.Run(1s, 256, now);
        std::vector<std::string> told;
        double pace = 30;
        while (run.done < run.all) {
            run.Run(10s, pace, now);
            pace = std::max(5.0, pace - slowing * 10);
            if (!run.estimate.Left()) break;
            const double truth = (run.all - run.done) / pace;
            if (truth < 10) break;
            told.push_back(
                Narrow(TimeLeftText(TLineCount(run.done), run.all, *run.estimate.Left())));
        }
        ASSERT_GT(told.size(), 3u);
        for (std::size_t i = 1; i < told.size(); ++i)
            EXPECT_NE(told[i], told[i - 1]) << "slowing " << slowing << ", told " << i;
    }
}

// An outage or a pause is no time of the pace: after it the time left is what it was before.
TEST(TimeLeftTest, TimeHeldIsLeftOut) {
    TPacedRun run;
    TTime now = run.start;
    run.Run(30s, 10, now);
    EXPECT_NEAR(run.LeftSeconds(), 70, 0.5);
    run.estimate.Hold(now, true);
    run.Run(60s, 0, now);
    run.estimate.Hold(now, false);
    run.Run(1s, 10, now);
    EXPECT_NEAR(run.LeftSeconds(), 69, 1.0);
    run.Run(20s, 10, now);
    EXPECT_NEAR(run.LeftSeconds(), 49, 1.0);
}

TEST(TimeLeftTest, NothingWithoutProgressOrAtTheEnd) {
    TPacedRun run;
    TTime now = run.start;
    run.Run(10s, 10, now);
    ASSERT_TRUE(run.estimate.Left());
    run.Run(25s, 0, now);
    EXPECT_FALSE(run.estimate.Left());
    run.Run(5s, 10, now);
    EXPECT_TRUE(run.estimate.Left());
    run.estimate.Sample(now + 1s, run.all, run.all);
    EXPECT_FALSE(run.estimate.Left());
    EXPECT_FALSE(TTimeLeft().Left());
}

using TStepClock = fakes::TFakeClock;

// The bar's text: lines to send again first, then answers still to come, then the time left,
// which is gone once the run is over.
TEST(TimeLeftTest, BarTextHandsOverToTheBusyAndWaitingTexts) {
    TStepClock clock;
    TProgressCounts bar;
    bar.SetClock(&clock);
    bar.SetDone(0, 1000);
    EXPECT_EQ(bar.Text(), u"");
    for (int tenth = 1; tenth <= 300; ++tenth) {
        clock.now += 100ms;
        bar.SetDone(TLineCount(tenth), 1000);
    }
    EXPECT_EQ(Narrow(bar.Text()), "30% . about 1 min 10 s left");
    bar.SetStatus(TAwaiting{12});
    EXPECT_EQ(bar.Text(), u"Waiting for 12 answers");
    bar.SetStatus(TResending{3, 4s});
    EXPECT_EQ(bar.Text(), u"Server busy: sending 3 lines again in 4 s");
    bar.SetStatus(TAwaiting{12});
    EXPECT_EQ(bar.Text(), u"Waiting for 12 answers");
    bar.SetStatus({});
    EXPECT_EQ(Narrow(bar.Text()), "30% . about 1 min 10 s left");
    bar.SetClock(nullptr);
    EXPECT_EQ(bar.Text(), u"");
}

// The lines handed over run ahead of the answers by the requests under way, and at twice their
// pace while the room for them grows from 32 to 256: told from those, 1,200 lines answered at 28
// a second were "about 10 s" from 44 % to 67 %. The share and the time left are those of the
// answers, and what is told every 10 s moves on.
TEST(TimeLeftTest, TheRequestsUnderWayAreNotDone) {
    TStepClock clock;
    TProgressCounts bar;
    bar.SetClock(&clock);
    bar.SetValue(0);
    bar.SetMax(1200);
    bar.SetDone(0, 1200);
    double answered = 0;
    std::vector<std::string> told;
    for (int tenth = 1; tenth <= 300; ++tenth) {
        clock.now += 100ms;
        answered += 2.8;
        const double underWay = std::min(32 + answered, 256.0);
        bar.SetOutstanding(TLineCount(underWay));
        bar.SetValue(TLineCount(std::min(1200.0, answered + underWay)));
        bar.SetDone(TLineCount(answered), 1200);
        if (tenth % 100 == 0) {
            told.push_back(Narrow(bar.Text()));
            const double truth = (1200 - answered) / 28;
            const std::string text = told.back();
            const auto about = text.find("about ");
            ASSERT_NE(about, std::string::npos) << text;
            const double said = std::stod(text.substr(about + 6));
            EXPECT_NEAR(said, truth, truth / 5) << text;
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"23% . about 35 s left", "46% . about 25 s left",
                                              "69% . about 15 s left"}));
}

// A page that answers every statement as it runs it, 10 ms a statement.
class TSteadyPage : public TPageRunner {
public:
    explicit TSteadyPage(TStepClock& clock) : clock_(clock) {}
    TBatch Run(std::span<const TStatement> statements) override {
        TBatch batch;
        for (const auto& statement : statements) {
            clock_.now += 10ms;
            batch.answers.push_back({.line = statement.line, .status = 200});
            ++batch.ran;
        }
        return batch;
    }
    TWait Wait(std::chrono::milliseconds) override {
        clock_.now += 10ms;
        return {};
    }
    bool StopRequested() const override { return false; }

private:
    TStepClock& clock_;
};

class TTextBar : public TProgressCounts {
public:
    void SetValue(TLineCount value) override {
        TProgressCounts::SetValue(value);
        texts.push_back(Narrow(Text()));
    }
    std::vector<std::string> texts;
};

// A run of 10 s on the run's own clock: from its fourth second the bar tells the time left.
TEST(TimeLeftTest, ARunTellsTheTimeLeftOnItsClock) {
    TStepClock clock;
    TSteadyPage page(clock);
    TTextBar bar;
    std::vector<std::u16string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(u"1;" + std::u16string(1, char16_t(u'0' + i % 10)));
    class TList : public TLineSource {
    public:
        explicit TList(const std::vector<std::u16string>& lines) : lines_(lines) {}
        TLineCount LineCount() const override { return lines_.size(); }
        std::u16string Line(TLineCount i) const override { return lines_[i]; }

    private:
        const std::vector<std::u16string>& lines_;
    } list(lines);
    TRunLimits limits;
    limits.clock = &clock;
    RunBulkRelate(
        list, [] { return std::u16string(u"https://host/"); }, [] { return TRelateMode::Relate; },
        bar, page, limits);
    ASSERT_GT(bar.texts.size(), 10u);
    EXPECT_EQ(bar.texts.front(), "");
    const auto told = std::find_if(bar.texts.begin(), bar.texts.end(),
                                   [](const std::string& t) { return !t.empty(); });
    ASSERT_NE(told, bar.texts.end());
    EXPECT_EQ(told->substr(0, 3), "30%") << *told;
    EXPECT_NE(told->find("about 7 s left"), std::string::npos) << *told;
    // Once the run is over the bar has its own text back.
    EXPECT_EQ(bar.Text(), u"");
}

}  // namespace
}  // namespace varnock
