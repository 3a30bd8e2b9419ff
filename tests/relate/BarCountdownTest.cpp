// What the bar says while the run waits: every wait counts down to its end, the answers to come
// as they come, the lines to send again to the moment the last of them goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using namespace std::chrono_literals;
using TTime = std::chrono::steady_clock::time_point;

// Each status with the moment of the run's clock when it came.
class TTimedBar : public TRecordingBar {
public:
    void SetClock(TRunClock* clock) override {
        TRecordingBar::SetClock(clock);
        if (clock) clock_ = clock;
    }
    void SetStatus(const TBarStatus& status) override {
        TRecordingBar::SetStatus(status);
        statuses.emplace_back(clock_->Now(), status);
    }
    std::vector<std::pair<TTime, TBarStatus>> statuses;

private:
    TRunClock* clock_ = nullptr;
};

// A page that, after its first `quickAnswers` answers, answers nothing until `quietUntil`.
class TQuietPage : public TFakePage {
public:
    TWait Wait(std::chrono::milliseconds most) override {
        if (given >= quickAnswers && clock.now < quietUntil) {
            ++waits;
            clock.now += waitStep;
            return {};
        }
        TWait wait = TFakePage::Wait(most);
        given += wait.answers.size();
        return wait;
    }
    std::size_t quickAnswers = 0;
    std::size_t given = 0;
    TTime quietUntil{};
};

TBarStatus RunAndTime(const std::vector<std::u16string>& lines, TFakePage& page, TTimedBar& bar,
                      TRunLimits limits = {}) {
    TRecordingList list(lines);
    limits.clock = &page.clock;
    RunBulkRelate(
        list, [] { return std::u16string(u"https://host/"); }, [] { return TRelateMode::Relate; },
        bar, page, limits);
    return bar.Status();
}

struct TWaitCase {
    const char* name;
    int lines;
    std::function<TAnswer(TLineCount, unsigned)> answerOf;
    double random;
    // The first count the bar tells.
    long long from;
};

class BarCountdownTest : public testing::TestWithParam<TWaitCase> {};

// Told "in S s" at t, the wait ends after t + S - 1 s and by t + S, when lines go again: the
// count is the time to the end rounded up, and goes through every second down to 1.
TEST_P(BarCountdownTest, ResendsCountDownToTheEndOfTheWait) {
    const TWaitCase& c = GetParam();
    TFakePage page;
    page.clock.random = c.random;
    page.statusOf = c.answerOf;
    TTimedBar bar;
    RunAndTime(Numbered(c.lines), page, bar);

    // The wait: the statuses that tell lines to send again, up to the next that does not.
    const auto& statuses = bar.statuses;
    const auto isResending = [](const auto& timed) {
        return std::holds_alternative<TResending>(timed.second);
    };
    const auto first = std::find_if(statuses.begin(), statuses.end(), isResending);
    ASSERT_NE(first, statuses.end());
    const auto after = std::find_if_not(first, statuses.end(), isResending);
    ASSERT_NE(after, statuses.end());
    const TTime end = after->first;
    // The run looks every poll, 10 ms on this page: lines went again within the last one.
    bool wentAgain = false;
    for (std::size_t k = 0; k < page.attempts.size(); ++k)
        wentAgain |= page.attempts[k] > 1 && page.sentAt[k] <= end && page.sentAt[k] >= end - 20ms;
    EXPECT_TRUE(wentAgain);
    std::set<long long> told;
    std::string seen;
    for (auto it = first; it != after; ++it) {
        const TResending& resending = std::get<TResending>(it->second);
        told.insert(resending.in.count());
        seen += std::to_string(resending.in.count()) + " ";
        EXPECT_LE(end - it->first, resending.in + 10ms) << seen;
        EXPECT_GT(end - it->first, resending.in - 1s) << seen;
    }
    std::set<long long> every;
    for (long long s = 1; s <= c.from; ++s) every.insert(s);
    EXPECT_EQ(told, every) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BarCountdownTest,
    testing::Values(
        // Nothing new left to send: the line's own Retry-After.
        TWaitCase{"aRetryAfterAtTheEnd", 3,
                  [](TLineCount line, unsigned attempt) {
                      return line == 2 && attempt == 1 ? Busy(503, "Service Unavailable", u"3")
                                                       : kOk;
                  },
                  0.0, 3},
        // A back-off of 1.2 s.
        TWaitCase{"aBackOff", 3,
                  [](TLineCount line, unsigned attempt) {
                      return line == 2 && attempt == 1 ? Busy(502, "Bad Gateway") : kOk;
                  },
                  0.8, 2},
        // Every line busy: the server's pause holds them all, and the last goes at its end.
        TWaitCase{"aPauseOfEveryLine", 40,
                  [](TLineCount, unsigned attempt) {
                      return attempt == 1 ? Busy(503, "Service Unavailable", u"4") : kOk;
                  },
                  0.0, 4},
        // Lines busy one after the other, each with a wait of its own: counted to the last.
        TWaitCase{"waitsOneAfterTheOther", 5,
                  [](TLineCount line, unsigned attempt) {
                      return attempt == 1
                                 ? Busy(503, "Service Unavailable", line == 4 ? u"3" : u"1")
                                 : kOk;
                  },
                  0.0, 3}),
    [](const testing::TestParamInfo<TWaitCase>& info) { return std::string(info.param.name); });

// A line due to go again while the answers under way fill the room waits for those answers,
// and the bar says so rather than a time that has passed.
TEST(BarCountdownTest, ALineThatWaitsForRoomWaitsForTheAnswers) {
    TQuietPage page;
    page.answersPerWait = 1;
    page.quickAnswers = 1;
    page.quietUntil = TTime{} + 3s;
    page.statusOf = [](TLineCount line, unsigned attempt) {
        return line == 0 && attempt == 1 ? Busy(503, "Service Unavailable", u"1") : kOk;
    };
    TTimedBar bar;
    RunAndTime(Numbered(3), page, bar, Limits(2));
    // Due at 1 s, it went once answers came, at 3 s.
    ASSERT_EQ(page.attempts.back(), 2u);
    EXPECT_GE(page.sentAt.back(), TTime{} + 3s);
    TBarStatus atTwo;
    for (const auto& [at, status] : bar.statuses)
        if (at <= TTime{} + 2s) atTwo = status;
    EXPECT_EQ(atTwo, TBarStatus{TAwaiting{2}});
    for (const auto& [at, status] : bar.statuses)
        if (const auto* const resending = std::get_if<TResending>(&status))
            EXPECT_GT(at + resending->in, TTime{} + 3s - 10ms) << resending->in.count();
}

// Once nothing is left to send, the answers to come count down one by one.
TEST(BarCountdownTest, WaitingCountsDownAsTheAnswersCome) {
    TFakePage page;
    page.answersPerWait = 1;
    TTimedBar bar;
    RunAndTime(Numbered(6), page, bar);
    std::vector<std::string> told;
    for (const std::string& entry : bar.log)
        if (entry.starts_with("waiting") || entry == "no status") told.push_back(entry);
    EXPECT_EQ(told, (std::vector<std::string>{"waiting 6", "waiting 5", "waiting 4", "waiting 3",
                                              "waiting 2", "waiting 1", "no status"}));
}

}  // namespace
}  // namespace varnock
