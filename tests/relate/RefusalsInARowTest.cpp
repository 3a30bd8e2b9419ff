#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

struct TRefusalCase {
    const char* name;
    TAnswer answer;
    const char* because;
    // The first three lines' answers.
    TAnswer first = kOk;
};

class RefusalsInARowTest : public ::testing::TestWithParam<TRefusalCase> {};

// A server that refuses every line stops the run early; the rest is kept.
TEST_P(RefusalsInARowTest, StopTheRun) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(1000));
    TRun run;
    run.page.answersPerWait = 5;
    run.page.statusOf = [&](TLineCount line, unsigned) { return line < 3 ? c.first : c.answer; };
    const auto outcome = run.Go(list);
    EXPECT_EQ(outcome.stopReason, TStopReason::Refusing);
    EXPECT_LT(run.page.lines.size(), 200u);
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    TLineCount undone = 0;
    // The first line refused: every line from it on was not done.
    while (outcome.State(undone) == TLineState::Accepted) ++undone;
    const std::string first = "Stopped at line " + std::to_string(undone + 1) +
                              ": the server refused 50 requests in a row (" + c.because + ").";
    EXPECT_EQ(Narrow(report->text).substr(0, first.size()), first);
    TLineCount accepted = 0;
    for (TLineCount i = 0; i < 1000; ++i) accepted += outcome.State(i) == TLineState::Accepted;
    EXPECT_EQ(report->listedLines.size(), 1000u - accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalsInARowTest,
    ::testing::Values(
        TRefusalCase{"notFound", Busy(404, "Not Found"), "404 Not Found"},
        // Before any line was accepted: a login without the right.
        TRefusalCase{"forbidden", Busy(403, "Forbidden"), "403 Forbidden", Busy(403, "Forbidden")},
        // Every answer 200 and saying no.
        TRefusalCase{"saysNo",
                     {.status = 200,
                      .statusText = u"OK",
                      .body = {.json = true, .saysNo = true, .says = u"no"}},
                     "200 OK: no"},
        TRefusalCase{"badRequest", Busy(400, ""), "400"},
        TRefusalCase{"notAllowed", Busy(405, "Method Not Allowed"), "405 Method Not Allowed"},
        TRefusalCase{"gone", Busy(410, "Gone"), "410 Gone"},
        TRefusalCase{"serverError", Busy(500, "Internal Server Error"),
                     "500 Internal Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers out of order: an accepted line's late answer breaks the run of refusals, so the one
// that stops the run may start after the first line refused so. The stop names that first.
TEST(RefusalsInARowTest, TheStopNamesTheFirstLineRefusedSoWhateverTheOrder) {
    TRecordingList list(Numbered(300));
    TRunOutcome outcome(300);
    for (TLineCount i = 0; i < 300; ++i)
        outcome.SetState(i, i < 100 ? TLineState::Accepted : TLineState::NotSent);
    outcome.Refuse(50, u"404 Not Found");
    for (TLineCount i = 100; i < 160; ++i) outcome.Refuse(i, u"200 OK: expired");
    // Line 99's answer came after line 101's refusal; the run of 50 began at line 105.
    outcome.stopReason = TStopReason::Refusing;
    outcome.stopAnswer = u"200 OK: expired";
    outcome.refusingLine = 105;
    outcome.refusalsInARow = 50;
    const auto report = RunReportOf(outcome, list);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "Stopped at line 101: the server refused 50 requests in a row (200 OK: expired).\n"
              "140 of 300 pairs were not sent.\n"
              "61 pairs were not accepted by the server: 200 OK: expired for 60, 404 Not Found "
              "for 1.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 201 lines not done, to send them with Relate. Check on "
              "the server that the terms and attributes exist and that your login may change "
              "them. OK leaves the list as it is. Show Details lists the 201 lines.");
}

// Refusals now and then, or of differing statuses, or of statuses that may pass, go on.
TEST(RefusalsInARowTest, OthersDoNotStopTheRun) {
    // In turn: a single refusal; 49 refusals before each acceptance, one short of the limit; 404
    // and 403 by turns; 409 for every line; and a 500 that passes on the second try.
    const std::function<TAnswer(TLineCount, unsigned)> cases[] = {
        [](TLineCount line, unsigned) { return line == 40 ? Busy(404, "Not Found") : kOk; },
        [](TLineCount line, unsigned) { return line % 50 == 49 ? kOk : Busy(404, "Not Found"); },
        [](TLineCount line, unsigned) {
            return line % 2 ? Busy(404, "Not Found") : Busy(403, "Forbidden");
        },
        [](TLineCount, unsigned) { return Busy(409, "Conflict"); },
        [](TLineCount, unsigned attempt) { return attempt == 1 ? Busy(500, "", u"0") : kOk; },
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        TRecordingList list(Numbered(300));
        TRun run;
        run.page.answersPerWait = 5;
        run.page.statusOf = cases[k];
        const auto outcome = run.Go(list);
        EXPECT_FALSE(outcome.Stopped()) << k;
        // Refused lines count as done too, so the bar reaches 300 even where no line was accepted.
        EXPECT_EQ(run.bar.Value(), 300u) << k;
    }
}

}  // namespace
}  // namespace varnock
