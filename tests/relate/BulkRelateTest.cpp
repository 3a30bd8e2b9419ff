#include <gtest/gtest.h>

#include <stdexcept>

#include "BulkRelate.h"

namespace varnock {
namespace {

// A list that records how often it is asked for what.
class TRecordingList : public TLineSource {
public:
    explicit TRecordingList(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

    TLineCount LineCount() const override {
        ++countReads;
        return lines_.size();
    }
    std::u16string Line(TLineCount index) const override {
        linesRead.push_back(index);
        return lines_.at(index);
    }

    mutable int countReads = 0;
    mutable std::vector<TLineCount> linesRead;

private:
    std::vector<std::u16string> lines_;
};

// Records every bar operation, in order, on top of the real bar counts.
class TRecordingBar : public TProgressCounts {
public:
    void SetMax(TLineCount max) override {
        log.push_back("max " + std::to_string(max));
        TProgressCounts::SetMax(max);
    }
    void SetValue(TLineCount value) override {
        log.push_back("value " + std::to_string(value));
        TProgressCounts::SetValue(value);
    }
    std::vector<std::string> log;
};

struct TRun {
    std::u16string base = u"https://host/";
    TRelateMode mode = TRelateMode::Relate;
    std::vector<std::u16string> scripts;
    int baseReads = 0;
    int modeReads = 0;
    TRecordingBar bar;

    void Go(const TLineSource& list,
            const std::function<void(std::u16string_view)>& onScript = {}) {
        RunBulkRelate(
            list,
            [this] {
                ++baseReads;
                return base;
            },
            [this] {
                ++modeReads;
                return mode;
            },
            bar,
            [&](std::u16string_view script) {
                scripts.emplace_back(script);
                if (onScript) onScript(script);
            });
    }
};

std::u16string Script(std::u16string_view base, TRelateMode mode, TRelatePair pair) {
    return BuildRelateScript(BuildRelateUrl(base, mode, pair));
}

TEST(RunBulkRelateTest, SendsPairLinesOnlyAndCountsEveryLine) {
    TRecordingList list({u"847;2582", u"abc", u"1;2;3", u"5;6"});
    TRun run;
    run.Go(list);

    EXPECT_EQ(run.scripts, (std::vector<std::u16string>{
                               Script(u"https://host/", TRelateMode::Relate, {u"847", u"2582"}),
                               Script(u"https://host/", TRelateMode::Relate, {u"5", u"6"})}));
    EXPECT_EQ(list.countReads, 2);
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2, 3}));
    EXPECT_EQ(run.bar.log, (std::vector<std::string>{"value 0", "max 4", "value 1", "value 2",
                                                     "value 3", "value 4"}));
    EXPECT_EQ(run.bar.Value(), 4u);
    EXPECT_EQ(run.bar.Fill(), 1.0);
    EXPECT_EQ(run.baseReads, 2);
    EXPECT_EQ(run.modeReads, 2);
}

TEST(RunBulkRelateTest, EmptyLastLineIsCounted) {
    TRecordingList list({u"847;2582", u""});
    TRun run;
    run.Go(list);
    EXPECT_EQ(run.scripts.size(), 1u);
    EXPECT_EQ(run.bar.Max(), 2u);
    EXPECT_EQ(run.bar.Value(), 2u);
}

// Value goes to 0 before Max changes, so an old Max of 100 cannot hold it back, and
// a new Max below the old Value cannot leave it stranded.
TEST(RunBulkRelateTest, ResetsBarFromAnEarlierRun) {
    TRecordingList list({u"1;2", u"3;4"});
    TRun run;
    run.bar.SetMax(10);
    run.bar.SetValue(7);
    run.Go(list);
    EXPECT_EQ(run.bar.Max(), 2u);
    EXPECT_EQ(run.bar.Value(), 2u);
}

TEST(RunBulkRelateTest, ReadsBaseThenModeAfreshForEachPair) {
    TRecordingList list({u"1;2", u"x", u"3;4", u"5;6"});
    TRun run;
    std::vector<std::string> order;
    RunBulkRelate(
        list,
        [&] {
            order.push_back("base");
            return std::u16string(u"b") + char16_t(u'0' + order.size()) + u"/";
        },
        [&] {
            order.push_back("mode");
            return order.size() % 4 == 2 ? TRelateMode::Relate : TRelateMode::Unrelate;
        },
        run.bar, [&](std::u16string_view script) { run.scripts.emplace_back(script); });

    EXPECT_EQ(order, (std::vector<std::string>{"base", "mode", "base", "mode", "base", "mode"}));
    EXPECT_EQ(run.scripts,
              (std::vector<std::u16string>{Script(u"b1/", TRelateMode::Relate, {u"1", u"2"}),
                                           Script(u"b3/", TRelateMode::Unrelate, {u"3", u"4"}),
                                           Script(u"b5/", TRelateMode::Relate, {u"5", u"6"})}));
}

TEST(RunBulkRelateTest, FailingEvaluationStopsAtThatLine) {
    TRecordingList list({u"1;1", u"2;2", u"3;3", u"4;4", u"5;5"});
    TRun run;
    const std::runtime_error failure("ReferenceError: $ is not defined");
    try {
        run.Go(list, [&](std::u16string_view) {
            if (run.scripts.size() == 3) throw failure;
        });
        FAIL() << "the failure did not reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), failure.what());
    }
    EXPECT_EQ(run.scripts.size(), 3u);
    EXPECT_EQ(list.linesRead, (std::vector<TLineCount>{0, 1, 2}));
    EXPECT_EQ(run.bar.Value(), 2u);
    EXPECT_EQ(run.bar.Max(), 5u);

    // The next run starts over at line 0 with the bar back at 0.
    run.scripts.clear();
    run.bar.log.clear();
    run.Go(list);
    EXPECT_EQ(run.scripts.size(), 5u);
    EXPECT_EQ(run.bar.log.front(), "value 0");
    EXPECT_EQ(run.bar.Value(), 5u);
}

TEST(RunBulkRelateTest, ZeroLines) {
    TRecordingList list({});
    TRun run;
    run.Go(list);
    EXPECT_TRUE(run.scripts.empty());
    EXPECT_TRUE(list.linesRead.empty());
    EXPECT_EQ(run.bar.Max(), 0u);
    EXPECT_EQ(run.bar.Value(), 0u);
    EXPECT_EQ(run.bar.Fill(), 0.0);
}

TEST(ProgressCountsTest, BehavesAsABar) {
    TProgressCounts bar;
    EXPECT_EQ(bar.Min(), 0u);
    EXPECT_EQ(bar.Max(), 100u);
    EXPECT_EQ(bar.Value(), 0u);

    bar.SetValue(250);
    EXPECT_EQ(bar.Value(), 100u);  // held at Max
    bar.SetMax(40);
    EXPECT_EQ(bar.Value(), 40u);  // brought down with Max
    bar.SetValue(10);
    EXPECT_EQ(bar.Fill(), 0.25);
    bar.SetMax(0);
    EXPECT_EQ(bar.Value(), 0u);
    EXPECT_EQ(bar.Fill(), 0.25);  // no range: the fill keeps its size
}

// A float bar stops counting at 2^24 lines; these counts must stay exact.
TEST(ProgressCountsTest, ExactBeyondFloatPrecision) {
    TProgressCounts bar;
    const TLineCount big = (TLineCount(1) << 24) + 1;
    bar.SetMax(big + 1);
    bar.SetValue(big - 1);
    bar.SetValue(bar.Value() + 1);
    bar.SetValue(bar.Value() + 1);
    EXPECT_EQ(bar.Value(), big + 1);
}

}  // namespace
}  // namespace varnock
