#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;
using std::chrono::milliseconds;

struct TStopKindCase {
    const char* name;
    TStopReason reason;
    std::function<void(TFakePage&)> setUp;
};

class StopLineTest : public ::testing::TestWithParam<TStopKindCase> {};

// In every kind of stop N is the first line left undone, and the counts tell the lines that
// never went from those that waited to go again.
TEST_P(StopLineTest, IsTheFirstLineLeftUndone) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(400));
    TRun run;
    run.page.answersPerWait = 3;
    run.page.newestFirst = true;
    c.setUp(run.page);
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, c.reason);
    std::optional<TLineCount> undone;
    TLineCount notSent = 0, waiting = 0;
    for (TLineCount i = 0; i < 400; ++i) {
        const TLineState state = outcome.State(i);
        const bool lost = c.reason == TStopReason::LoginLost && state == TLineState::Refused &&
                          Narrow(outcome.Reason(i)).starts_with("401");
        if (!undone && (state == TLineState::NotSent || state == TLineState::Waiting ||
                        state == TLineState::NotAnswered || lost))
            undone = i;
        notSent += state == TLineState::NotSent;
        waiting += state == TLineState::Waiting;
    }
    ASSERT_TRUE(undone);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    const std::string text = Narrow(report->text);
    EXPECT_EQ(text.substr(0, text.find_first_of(":.")),
              "Stopped at line " + std::to_string(*undone + 1));
    const auto has = [&](const std::string& sentence) {
        return text.find(sentence) != std::string::npos;
    };
    if (notSent > 1) {
        // After the stop's cause, or on a line of its own.
        const std::string sentence = std::to_string(notSent) + " of 400 pairs were not sent.";
        EXPECT_TRUE(has(": " + sentence) || has("\n" + sentence)) << text;
    }
    if (waiting > 1) {
        // The first count of pairs says of how many: those not sent, else those waiting.
        EXPECT_TRUE(has("\n" + std::to_string(waiting) + (notSent != 0 ? "" : " of 400") +
                        " pairs were waiting to be sent again."))
            << text;
    }
    if (waiting == 0) {
        EXPECT_FALSE(has("waiting to be sent again")) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StopLineTest,
    ::testing::Values(
        TStopKindCase{"user", TStopReason::User,
                      [](TFakePage& page) {
                          page.stopAtWait = 40;
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              return line % 7 == 3 && attempt == 1 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }},
        TStopKindCase{"unreachable", TStopReason::Unreachable,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount, unsigned) {
                              return page.clock.now > TFakeClock::TTimePoint{} + milliseconds(100)
                                         ? Busy(0, "error")
                                         : kOk;
                          };
                      }},
        TStopKindCase{"quiet", TStopReason::ServerQuiet,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount line, unsigned) {
                              if (page.clock.now > TFakeClock::TTimePoint{} + milliseconds(100))
                                  page.answersPerWait = 0;
                              return line % 5 == 1 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }},
        TStopKindCase{"throttled", TStopReason::Throttled,
                      [](TFakePage& page) {
                          page.statusOf = [&page](TLineCount, unsigned) {
                              return page.clock.now > TFakeClock::TTimePoint{} + milliseconds(50)
                                         ? Busy(429, "Too Many Requests")
                                         : kOk;
                          };
                      }},
        TStopKindCase{"refusing", TStopReason::Refusing,
                      [](TFakePage& page) {
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              if (line < 60)
                                  return attempt == 1 && line % 3 == 0 ? Busy(503, "") : kOk;
                              return Busy(404, "Not Found");
                          };
                      }},
        TStopKindCase{"loginLost", TStopReason::LoginLost,
                      [](TFakePage& page) {
                          page.statusOf = [](TLineCount line, unsigned attempt) {
                              if (line >= 90) return Busy(401, "Unauthorized");
                              return attempt == 1 && line % 4 == 0 ? Busy(502, "Bad Gateway") : kOk;
                          };
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
