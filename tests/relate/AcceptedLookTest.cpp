#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FakePage.h"

namespace varnock {
namespace {

using namespace fakes;

TAnswer Json(std::u16string keys = u"changed,objectKey,result,termKey") {
    return {.status = 200,
            .statusText = u"OK",
            .body = {.contentType = u"application/json", .json = true, .jsonKeys = keys}};
}

TAnswer Html(bool loginForm = false) {
    return {.status = 200,
            .statusText = u"OK",
            .body = {.contentType = u"text/html", .loginForm = loginForm}};
}

struct TLookCase {
    const char* name;
    // The answer of the lines from 10 on; those before are accepted as `before`.
    TAnswer before;
    TAnswer after;
    // What line 10 became, and its reason when refused.
    TLineState state;
    const char* reason;
};

void PrintTo(const TLookCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedLookTest : public ::testing::TestWithParam<TLookCase> {};

// What an accepted answer looks like is learnt from the run's first ones; a 2xx unlike it in a
// way that says no is not counted, and the line is kept.
TEST_P(AcceptedLookTest, JudgesEachAnswerByTheFirstAccepted) {
    const auto& c = GetParam();
    TRecordingList list(Numbered(20));
    TRun run;
    run.page.answersPerWait = 1;
    run.page.statusOf = [&](TLineCount line, unsigned) { return line < 10 ? c.before : c.after; };
    const auto outcome = run.Go(list, Limits(1, 1, 1));
    EXPECT_EQ(outcome.State(9), TLineState::Accepted);
    EXPECT_EQ(outcome.State(10), c.state);
    EXPECT_EQ(Narrow(outcome.Reason(10)), c.reason);
    const auto report = RunReportOf(outcome, list);
    if (c.state == TLineState::Accepted) {
        EXPECT_FALSE(report) << Narrow(report->text);
        return;
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(report->listedLines.front(), 10u);
    EXPECT_EQ(report->listedLines.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AcceptedLookTest,
    ::testing::Values(
        TLookCase{"htmlWhereJsonCame", Json(), Html(), TLineState::Refused,
                  "200 OK: an HTML page where the server answers JSON"},
        TLookCase{"textWhereJsonCame",
                  Json(),
                  {.status = 200, .statusText = u"OK", .body = {.contentType = u"text/plain"}},
                  TLineState::Refused,
                  "200 OK: an answer of text/plain where the server answers JSON"},
        TLookCase{"jsonSaysNo",
                  Json(),
                  {.status = 200,
                   .statusText = u"OK",
                   .body = {.contentType = u"application/json",
                            .json = true,
                            .jsonKeys = u"error,success",
                            .saysNo = true,
                            .says = u"session expired"}},
                  TLineState::Refused,
                  "200 OK: session expired"},
        TLookCase{"loginPageAfterHtml", Html(), Html(true), TLineState::Refused,
                  "200 OK: the login page"},
        // Unlike the first, but saying nothing against itself.
        TLookCase{"otherKeys", Json(), Json(u"result"), TLineState::Accepted, ""},
        TLookCase{"htmlAfterHtml", Html(), Html(), TLineState::Accepted, ""},
        TLookCase{"jsonAfterHtml", Html(), Json(), TLineState::Accepted, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnock
