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
    std::string nextStep;
    std::string detailed;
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
    EXPECT_EQ(Narrow(report->nextStep), c.nextStep);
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

// The box says what became of the list and what each button does to it; the lines go to the
// details only.
constexpr auto kKeepNotDone =
    "Keep these lines keeps the 3 lines not done, to send them with Relate. ";
constexpr auto kCheckRefused =
    "Check on the server that the terms and attributes exist and that your login may change "
    "them. ";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunReportTest,
    ::testing::Values(
        TReportCase{"allAccepted", {A, A, E}, Ran, 3, nullptr, "", ""},
        TReportCase{"emptyLinesAreNotSkips", {E, A, E, E}, Ran, 4, nullptr, "", ""},
        TReportCase{"oneRefused",
                    {A, R, A},
                    Ran,
                    3,
                    "1 of 3 pairs was not accepted by the server: 404 Not Found.",
                    "Keep these lines keeps the 1 line refused, to send it with Relate. Check on "
                    "the server that the terms and attributes exist and that your login may "
                    "change them. OK leaves the list as it is. Show Details lists the 1 line.",
                    "2;2"},
        TReportCase{"oneRequestRefused",
                    {R},
                    Ran,
                    1,
                    "1 of 1 pair was not accepted by the server: 401 Unauthorized.",
                    "Keep these lines keeps the 1 line refused, to send it with Relate. Check on "
                    "the server that the terms and attributes exist and that your login may "
                    "change them. OK leaves the list as it is. Show Details lists the 1 line.",
                    "1;1"},
        TReportCase{"refusedAndNotAnswered",
                    {A, R, Q, A, R},
                    Ran,
                    5,
                    "2 of 5 pairs were not accepted by the server: 404 Not Found for 1, 401 "
                    "Unauthorized for 1.\n"
                    "1 pair got no answer within 30 s: the server may still have done it.",
                    std::string(kKeepNotDone) + kCheckRefused +
                        "The server may have done the 1 pair not answered: check it there before "
                        "sending it again. OK leaves the list as it is. Show Details lists the 3 "
                        "lines.",
                    "2;2\n3;3\n5;5"},
        TReportCase{"reasonsMostFrequentFirst", Many(13, R), Ran, 13,
                    "13 of 13 pairs were not accepted by the server: 401 Unauthorized for 7, 404 "
                    "Not Found for 6.",
                    "Keep these lines keeps the 13 lines refused, to send them with Relate. Check "
                    "on the server that the terms and attributes exist and that your login may "
                    "change them. OK leaves the list as it is. Show Details lists the 13 lines.",
                    "1;1\n2;2\n3;3\n4;4\n5;5\n6;6\n7;7\n8;8\n9;9\n10;10\n11;11\n12;12\n13;13"},
        TReportCase{"skippedOnly",
                    {K, K, K, K, K, K, K, E},
                    Ran,
                    8,
                    "7 lines were skipped: not one term ID and one attribute ID.",
                    "Keep these lines keeps the 7 lines skipped, to mend them. OK leaves the list "
                    "as it is. Show Details lists the 7 lines.",
                    "1;1;\n2;2;\n3;3;\n4;4;\n5;5;\n6;6;\n7;7;"},
        TReportCase{"oneSkipped",
                    {A, K},
                    Ran,
                    2,
                    "1 line was skipped: not one term ID and one attribute ID.",
                    "Keep these lines keeps the 1 line skipped, to mend it. OK leaves the list as "
                    "it is. Show Details lists the 1 line.",
                    "2;2;"},
        TReportCase{"notObserved",
                    {O, O, A},
                    Ran,
                    3,
                    "2 of 3 pairs could not be observed: whether the server accepted them is not "
                    "known.",
                    "Keep these lines keeps the 2 lines not done, to send them with Relate. The "
                    "server may have done the 2 pairs not observed: check them there before "
                    "sending them again. OK leaves the list as it is. Show Details lists the 2 "
                    "lines.",
                    "1;1\n2;2"},
        // Every count counts the pair lines, as the start does; the empty line is none.
        TReportCase{"stopped",
                    {A, R, N, E, N},
                    ByUser,
                    2,
                    "Stopped at line 3: 2 of 4 pairs were not sent.\n"
                    "1 pair was not accepted by the server: 404 Not Found.",
                    std::string(kKeepNotDone) + kCheckRefused +
                        "OK leaves the list as it is. Show Details lists the 3 lines.",
                    "2;2\n3;3\n5;5"},
        // N is the first line left undone; lines sent and waiting to go again are not "not sent".
        TReportCase{"stoppedWhileLinesWaited",
                    {A, W, A, N, W},
                    ByUser,
                    5,
                    "Stopped at line 2: 1 of 5 pairs was not sent.\n"
                    "2 pairs were waiting to be sent again.",
                    std::string(kKeepNotDone) +
                        "OK leaves the list as it is. Show Details lists the 3 lines.",
                    "2;2\n4;4\n5;5"},
        TReportCase{"stoppedWhileAllWaited",
                    {A, W, W},
                    ByUser,
                    3,
                    "Stopped at line 2.\n2 of 3 pairs were waiting to be sent again.",
                    "Keep these lines keeps the 2 lines waiting to be sent again, to send them "
                    "with Relate. OK leaves the list as it is. Show Details lists the 2 lines.",
                    "2;2\n3;3"},
        TReportCase{"stoppedAtTheEndIsNoStop", {A, A}, ByUser, 2, nullptr, "", ""},
        TReportCase{"everything",
                    {K, R, O, N},
                    ByUser,
                    3,
                    "Stopped at line 4: 1 of 3 pairs was not sent.\n"
                    "1 pair was not accepted by the server: 404 Not Found.\n"
                    "1 pair could not be observed: whether the server accepted it is not known.\n"
                    "1 line was skipped: not one term ID and one attribute ID.",
                    std::string("Keep these lines keeps the 4 lines not done, to mend the skipped "
                                "ones and send them with Relate. ") +
                        kCheckRefused +
                        "The server may have done the 1 pair not observed: check it there before "
                        "sending it again. OK leaves the list as it is. Show Details lists the 4 "
                        "lines.",
                    "1;1;\n2;2\n3;3\n4;4"},
        // A failing statement: the lines it never reached (settled as not sent) are told only
        // with a report of their own; the error is report enough.
        TReportCase{"failedWithAllSentAccepted", {A, E, A, F, N, E}, Ran, 3, nullptr, "", ""},
        TReportCase{"failedAfterARefusal",
                    {A, R, K, F, N},
                    Ran,
                    3,
                    "2 of 4 pairs were not sent.\n"
                    "1 pair was not accepted by the server: 404 Not Found.\n"
                    "1 line was skipped: not one term ID and one attribute ID.",
                    std::string("Keep these lines keeps the 4 lines not done, to mend the skipped "
                                "ones and send them with Relate. ") +
                        kCheckRefused +
                        "OK leaves the list as it is. Show Details lists the 4 lines.",
                    "2;2\n3;3;\n4;4\n5;5"}),
    [](const auto& info) { return std::string(info.param.name); });

// A long line never stretches the box: it goes to the details, exactly as it stands.
TEST(RunReportTest, LongLinesStayOutOfTheBoxButExactInTheDetails) {
    const std::u16string line = std::u16string(100, u'7') + u";1";
    TRunOutcome outcome(1);
    outcome.Refuse(0, u"404 Not Found");
    const auto report = RunReportOf(outcome, TList({line}));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), "1 of 1 pair was not accepted by the server: 404 Not Found.");
    EXPECT_EQ(report->nextStep.find(u"777"), std::u16string::npos);
    EXPECT_EQ(report->detailedText, line);
}

// Reasons are kept per line; the report names the three most frequent and counts the rest.
TEST(RunReportTest, ReasonsAreKeptPerLine) {
    TRunOutcome outcome(200);
    for (TLineCount i = 0; i < 200; ++i)
        outcome.Refuse(i, u"redirected to http://h/login?n=" + Wide(std::to_string(i % 70)));
    for (TLineCount i = 0; i < 200; ++i)
        ASSERT_EQ(Narrow(outcome.Reason(i)),
                  "redirected to http://h/login?n=" + std::to_string(i % 70));
    std::vector<std::u16string> lines;
    for (TLineCount i = 0; i < 200; ++i) lines.push_back(u"1;" + Wide(std::to_string(i)));
    const auto report = RunReportOf(outcome, TList(lines));
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text),
              "200 of 200 pairs were not accepted by the server: redirected to "
              "http://h/login?n=0 for 3, redirected to http://h/login?n=1 for 3, redirected to "
              "http://h/login?n=2 for 3 and 67 other answers for 191.");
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
    EXPECT_EQ(Narrow(report->text), "Stopped at line 1,201: 1,301 of 2,501 pairs were not sent.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Keep these lines keeps the 1,301 lines not sent, to send them with Relate. OK "
              "leaves the list as it is. Show Details lists the 1,301 lines.");
    const std::string details = Narrow(report->detailedText);
    EXPECT_EQ(details.substr(0, details.find('\n')), "1;1200");
}

// Closing the window during the run: no Keep these lines, and the box says what OK does.
TEST(RunReportTest, ClosingTellsThatOKCloses) {
    TRunOutcome outcome(3);
    outcome.SetState(0, TLineState::Accepted);
    outcome.SetState(1, TLineState::NotSent);
    outcome.SetState(2, TLineState::NotSent);
    outcome.stopReason = TStopReason::User;
    outcome.linesDone = 1;
    const auto report =
        RunReportOf(outcome, TList({u"1;1", u"2;2", u"3;3"}), TReportEnd::WindowCloses);
    ASSERT_TRUE(report);
    EXPECT_EQ(Narrow(report->text), "Stopped at line 2: 2 of 3 pairs were not sent.");
    EXPECT_EQ(Narrow(report->nextStep),
              "Varnock closes when you press OK. Show Details lists the 2 lines.");
}

}  // namespace
}  // namespace varnock
