#include <gtest/gtest.h>

#include "Fakes.h"
#include "RunOutcome.h"

namespace varnock {
namespace {

using fakes::Narrow;
using fakes::Wide;

class TList : public TLineSource {
public:
    explicit TList(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}
    TLineCount LineCount() const override { return lines_.size(); }
    std::u16string Line(TLineCount index) const override { return lines_.at(index); }

private:
    std::vector<std::u16string> lines_;
};

struct TReportCase {
    const char* name;
    std::vector<TLineState> states;  // the list's lines are "k;k", 1-based, or "x k" if skipped
    TStopReason stop;
    TLineCount linesDone;
    const char* text;  // nullptr: no report
    const char* informative;
    const char* detailed;
};

std::vector<std::u16string> LinesFor(const std::vector<TLineState>& states) {
    std::vector<std::u16string> lines;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto k = Wide(std::to_string(i + 1));
        if (states[i] == TLineState::Empty)
            lines.push_back(u"");
        else if (states[i] == TLineState::Skipped)
            lines.push_back(k + u";" + k + u";");
        else
            lines.push_back(k + u";" + k);
    }
    return lines;
}

void PrintTo(const TReportCase& c, std::ostream* os) {
    *os << c.name;
}

class RunReportTest : public ::testing::TestWithParam<TReportCase> {};

TEST_P(RunReportTest, Texts) {
    const auto& c = GetParam();
    TRunOutcome outcome(c.states.size());
    for (std::size_t i = 0; i < c.states.size(); ++i) {
        if (c.states[i] == TLineState::Refused)
            outcome.Refuse(i, i % 2 ? u"404 Not Found" : u"401 Unauthorized");
        else
            outcome.SetState(i, c.states[i]);
    }
    outcome.stopReason = c.stop;
    outcome.linesDone = c.linesDone;
    const TList list(LinesFor(c.states));
    const auto report = RunReportOf(outcome, list);
    if (!c.text) {
        EXPECT_FALSE(report) << Narrow(report->text);
        return;
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), c.text);
    EXPECT_EQ(Narrow(report->informativeText), c.informative);
    EXPECT_EQ(Narrow(report->detailedText), c.detailed);
    // The details are the listed lines, one selection: what "Keep these lines" keeps.
    std::string fromListed;
    for (const TLineCount line : report->listedLines)
        fromListed += (fromListed.empty() ? "" : "\n") + Narrow(list.Line(line));
    EXPECT_EQ(fromListed, c.detailed);
    for (const TLineCount line : report->listedLines) {
        EXPECT_NE(c.states[line], TLineState::Accepted) << line;
        EXPECT_NE(c.states[line], TLineState::Empty) << line;
    }
}

using S = TLineState;
constexpr auto A = S::Accepted, R = S::Refused, E = S::Empty, K = S::Skipped, O = S::NotObserved,
               N = S::NotSent, W = S::Waiting, Q = S::NotAnswered, F = S::Failed, X = S::NotReached;
constexpr auto Ran = TStopReason::None, ByUser = TStopReason::User;

std::vector<TLineState> Many(std::size_t n, TLineState state) {
    return std::vector<TLineState>(n, state);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunReportTest,
    ::testing::Values(
        TReportCase{"allAccepted", {A, A, E}, Ran, 3, nullptr, "", ""},
        TReportCase{"emptyLinesAreNotSkips", {E, A, E, E}, Ran, 4, nullptr, "", ""},
        TReportCase{"oneRefused",
                    {A, R, A},
                    Ran,
                    3,
                    "1 of 3 requests was not accepted by the server.",
                    "Line 2 (2;2): 404 Not Found",
                    "2;2"},
        TReportCase{"oneRequestRefused",
                    {R},
                    Ran,
                    1,
                    "1 of 1 request was not accepted by the server.",
                    "Line 1 (1;1): 401 Unauthorized",
                    "1;1"},
        TReportCase{"refusedAndNotAnswered",
                    {A, R, Q, A, R},
                    Ran,
                    5,
                    "2 of 5 requests were not accepted by the server.\n"
                    "1 request got no answer within 30 s: the server may still have done it.",
                    "Line 2 (2;2): 404 Not Found\nLine 3 (3;3): no answer within 30 s\n"
                    "Line 5 (5;5): 401 Unauthorized",
                    "2;2\n3;3\n5;5"},
        TReportCase{"moreThanTen", Many(13, R), Ran, 13,
                    "13 of 13 requests were not accepted by the server.",
                    "Line 1 (1;1): 401 Unauthorized\nLine 2 (2;2): 404 Not Found\n"
                    "Line 3 (3;3): 401 Unauthorized\nLine 4 (4;4): 404 Not Found\n"
                    "Line 5 (5;5): 401 Unauthorized\nLine 6 (6;6): 404 Not Found\n"
                    "Line 7 (7;7): 401 Unauthorized\nLine 8 (8;8): 404 Not Found\n"
                    "Line 9 (9;9): 401 Unauthorized\nLine 10 (10;10): 404 Not Found\n"
                    "... and 3 more",
                    "1;1\n2;2\n3;3\n4;4\n5;5\n6;6\n7;7\n8;8\n9;9\n10;10\n11;11\n12;12\n13;13"},
        TReportCase{"skippedOnly",
                    {K, K, K, K, K, K, K, E},
                    Ran,
                    8,
                    "7 lines were skipped: not one term ID and one attribute ID.",
                    "Line 1 (1;1;): skipped\nLine 2 (2;2;): skipped\nLine 3 (3;3;): skipped\n"
                    "Line 4 (4;4;): skipped\nLine 5 (5;5;): skipped\n... and 2 more skipped",
                    "1;1;\n2;2;\n3;3;\n4;4;\n5;5;\n6;6;\n7;7;"},
        TReportCase{"oneSkipped",
                    {A, K},
                    Ran,
                    2,
                    "1 line was skipped: not one term ID and one attribute ID.",
                    "Line 2 (2;2;): skipped",
                    "2;2;"},
        TReportCase{"notObserved",
                    {O, O, A},
                    Ran,
                    3,
                    "2 requests could not be observed: whether the server accepted them is not "
                    "known.",
                    "Line 1 (1;1): not observed\nLine 2 (2;2): not observed",
                    "1;1\n2;2"},
        TReportCase{"stopped",
                    {A, R, N, E, N},
                    ByUser,
                    2,
                    "Stopped at line 3 of 5.\n1 of 2 requests was not accepted by the server.\n"
                    "2 lines were not sent.",
                    "Line 2 (2;2): 404 Not Found\nLine 3 (3;3): not sent\nLine 5 (5;5): not sent",
                    "2;2\n3;3\n5;5"},
        // N is the first line left undone; lines sent and waiting to go again are not "not sent".
        TReportCase{"stoppedWhileLinesWaited",
                    {A, W, A, N, W},
                    ByUser,
                    5,
                    "Stopped at line 2 of 5.\n1 line was not sent.\n"
                    "2 lines were waiting to be sent again.",
                    "Line 2 (2;2): waiting to be sent again\nLine 4 (4;4): not sent\n"
                    "Line 5 (5;5): waiting to be sent again",
                    "2;2\n4;4\n5;5"},
        TReportCase{"stoppedAtTheEndIsNoStop", {A, A}, ByUser, 2, nullptr, "", ""},
        TReportCase{"everything",
                    {K, R, O, N},
                    ByUser,
                    3,
                    "Stopped at line 4 of 4.\n1 of 1 request was not accepted by the server.\n"
                    "1 request could not be observed: whether the server accepted it is not "
                    "known.\n1 line was not sent.\n"
                    "1 line was skipped: not one term ID and one attribute ID.",
                    "Line 2 (2;2): 404 Not Found\nLine 3 (3;3): not observed\n"
                    "Line 4 (4;4): not sent\n\nLine 1 (1;1;): skipped",
                    "1;1;\n2;2\n3;3\n4;4"},
        // A failing statement: the lines it never reached are not handed back.
        TReportCase{"failedWithAllSentAccepted", {A, E, A, F, X, X}, Ran, 3, nullptr, "", ""},
        TReportCase{"failedAfterARefusal",
                    {A, R, K, F, X},
                    Ran,
                    3,
                    "1 of 2 requests was not accepted by the server.\n"
                    "1 line was skipped: not one term ID and one attribute ID.",
                    "Line 2 (2;2): 404 Not Found\n\nLine 3 (3;3;): skipped",
                    "2;2\n3;3;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunReportTest, LongLinesAreShortenedInTheListButExactInTheDetails) {
    const std::u16string line = std::u16string(100, u'7') + u";1";
    TRunOutcome outcome(1);
    outcome.Refuse(0, u"404 Not Found");
    const auto report = RunReportOf(outcome, TList({line}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->informativeText,
              u"Line 1 (" + std::u16string(60, u'7') + u"\u2026): 404 Not Found");
    EXPECT_EQ(report->detailedText, line);
}

TEST(RunReportTest, ReasonsAreKeptPerLine) {
    TRunOutcome outcome(200);
    for (TLineCount i = 0; i < 200; ++i)
        outcome.Refuse(i, u"redirected to http://h/login?n=" + Wide(std::to_string(i % 70)));
    for (TLineCount i = 0; i < 200; ++i)
        ASSERT_EQ(Narrow(outcome.Reason(i)),
                  "redirected to http://h/login?n=" + std::to_string(i % 70));
}

// Line numbers stay line numbers, and every number of a report has its thousands separators.
TEST(RunReportTest, NumbersHaveThousandsSeparators) {
    TRunOutcome outcome(2501);
    for (TLineCount i = 0; i < 1200; ++i) outcome.SetState(i, TLineState::Accepted);
    for (TLineCount i = 1200; i < 2501; ++i) outcome.SetState(i, TLineState::NotSent);
    outcome.stopReason = TStopReason::User;
    outcome.linesDone = 1200;
    std::vector<std::u16string> lines;
    for (TLineCount i = 0; i < 2501; ++i) lines.push_back(u"1;" + Wide(std::to_string(i)));
    const auto report = RunReportOf(outcome, TList(lines));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), "Stopped at line 1,201 of 2,501.\n1,301 lines were not sent.");
    const std::string listed = Narrow(report->informativeText);
    EXPECT_EQ(listed.substr(0, listed.find('\n')), "Line 1,201 (1;1200): not sent");
    EXPECT_EQ(listed.substr(listed.rfind('\n') + 1), "... and 1,291 more");
}

}  // namespace
}  // namespace varnock
