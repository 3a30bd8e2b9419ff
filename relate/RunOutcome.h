#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineSource.h"
#include "RelateRequest.h"
#include "RunClock.h"
#include "TextParts.h"

namespace varnock {

// What the page read of an answer's body.
struct TAnswerBody {
    // The media type, lower case, without its parameters: "application/json".
    std::u16string contentType{};
    // An HTML page with a password field: a login form.
    bool loginForm = false;
    // A JSON object, and its keys, sorted, one comma between two.
    bool json = false;
    std::u16string jsonKeys{};
    // The object says the request failed: "success": false, "ok": false, or an "error" that
    // is not null, false or empty; says is its own words for it.
    bool saysNo = false;
    std::u16string says{};
};

// What the page saw of one statement's request. A status below 0: the statement made no
// request that could be seen; 0: no answer came (a network error). redirectedTo: the final
// URL when it differs from the one asked, requested: the one asked, as the page resolved it.
struct TAnswer {
    TLineCount line = 0;
    int status = 0;
    std::u16string statusText{};
    std::u16string redirectedTo{};
    std::u16string requested{};
    // The Retry-After header as sent; empty without one.
    std::u16string retryAfter{};
    // The try of the line's statement that this answers, from 1.
    unsigned attempt = 1;
    // Why the browser itself refused the request, which no server saw (an untrusted
    // certificate); empty otherwise. Such a refusal is final.
    std::u16string browserRefusal{};
    TAnswerBody body{};
};

// The final URL is not the request: a redirect other than one that keeps the request.
bool RedirectedAway(const TAnswer& answer);

// The answer is a login page with a 2xx status: the login has ended, whatever the status says.
bool IsLoginPage(const TAnswer& answer);

// Nothing for a 2xx answer from the requested URL whose body does not say no; otherwise why
// the line was refused.
std::optional<std::u16string> RefusalOf(const TAnswer& answer);

// A refusal's reason with how many tries it had, and the wait it asked for when that was too
// long to wait: "503 Service Unavailable (5 tries)", "429 (retry after 120 s)".
std::u16string ReasonAfterTries(std::u16string reason, unsigned tries,
                                std::optional<std::chrono::seconds> retryAfter = {});

// What became of one line of the list.
enum class TLineState : std::uint8_t {
    NotReached,   // not looked at yet: a run's end settles every such line
    Empty,        // an empty line: nothing to send, nothing to tell
    Skipped,      // text that is not a pair, looked at or left at the run's end
    InFlight,     // sent, no answer yet
    Waiting,      // refused for now: to be sent again, and still so when the run ended
    Accepted,     // a 2xx answer from the requested URL
    Refused,      // any other answer, with its reason
    NotAnswered,  // sent, but the wait ended before its answer came
    NotObserved,  // its statement made no request that could be seen
    NotSent,      // a pair line the run did not send: it stopped or failed before it
    Cancelled,    // sent, and cancelled in the page after a stop before its answer came
    Failed,       // its statement threw: the run's error; not sent
};

// Why a run ended before it had sent every line.
enum class TStopReason : std::uint8_t {
    None,         // it did not stop: it ran to its end, or a statement failed
    User,         // Escape, Stop, or closing the window
    ServerQuiet,  // answers were due and none came for the answer timeout
    Unreachable,  // nothing but network errors, none accepted, for the answer timeout
    LoginLost,    // a 401, or a redirect away from the request: the login is gone
    Throttled,    // the server asked to slow down and accepted nothing for the answer timeout
    Refusing,     // the server refused many lines in a row, all with one status
    PageGone,     // the page in the pane crashed or another one loaded (stopAnswer says which)
};

// A run's result, line by line.
class TRunOutcome {
public:
    explicit TRunOutcome(TLineCount lineCount = 0) : states_(lineCount) {}

    TLineCount LineCount() const { return states_.size(); }
    TLineState State(TLineCount line) const { return states_[line]; }
    void SetState(TLineCount line, TLineState state) { states_[line] = state; }
    // The reason of a refused line.
    void Refuse(TLineCount line, std::u16string reason);
    const std::u16string& Reason(TLineCount line) const;

    // The lines the run got through, as the bar shows them.
    TLineCount linesDone = 0;
    // Why the run stopped sending; None when it did not stop.
    TStopReason stopReason = TStopReason::None;
    bool Stopped() const { return stopReason != TStopReason::None; }
    // With LoginLost: the first line of the list whose answer asked for a login, and its reason.
    TLineCount loginLine = 0;
    std::u16string loginAnswer;
    // The host of the sign-on page the answer was sent to, when it was another server's.
    std::u16string signOnHost;
    // With PageGone: what became of the page. With Throttled and Refusing: the answer that
    // kept coming, and with Refusing how many
    // times in a row.
    std::u16string stopAnswer;
    std::size_t refusalsInARow = 0;
    // With Refusing: the first line of the list among those refusals.
    TLineCount refusingLine = 0;
    // Of the NotAnswered lines, those cancelled in the page at the run's end.
    TLineCount unansweredCancelled = 0;
    // Accepted lines sent again after a try of theirs got no answer: the server may have done
    // them twice.
    TLineCount sentAgainUnanswered = 0;
    // The mode the run read last: the one the user presses again to send the rest.
    TRelateMode mode = TRelateMode::Relate;
    // How long answers may take: the "not answered" lines waited this long.
    std::chrono::milliseconds answerTimeout = kAnswerTimeout;
    // The error that ended the run: a statement's (at failedLine) or the page's.
    std::exception_ptr failure;
    std::optional<TLineCount> failedLine;

private:
    std::vector<TLineState> states_;
    // Per line an index into reasons_ plus one, so that a run of 401s holds one text.
    std::vector<std::uint32_t> reasonIndex_;
    std::vector<std::u16string> reasons_;
};

// The report of a run, in the box's three parts; nothing when every request was accepted and
// no line with text was skipped. Every count of pairs counts as the start of the run does.
struct TRunReport {
    // What became of the list, a sentence a line: "Stopped at line 521: 680 of 1,200 pairs
    // were not sent."
    std::u16string text;
    // What each button does to the list, what to check first, and where the lines are: "Keep
    // these lines keeps the 680 lines not sent, to send them with Relate. OK leaves the list
    // as it is. Show Details lists the 680 lines."
    std::u16string nextStep;
    // The lines of listedLines, exactly as they stand in the list, one a line.
    std::u16string detailedText;
    // The lines the report names, 0-based, in list order: those refused, not answered, not
    // observed or not sent, and the skipped lines with text. Never an accepted or empty line.
    std::vector<TLineCount> listedLines;
};
// Whether the window stays after the report, with Keep these lines, or closes at its OK.
enum class TReportEnd : std::uint8_t { WindowStays, WindowCloses };
std::optional<TRunReport> RunReportOf(const TRunOutcome& outcome, const TLineSource& list,
                                      TReportEnd end = TReportEnd::WindowStays);

// What a screen reader is told of a run. At its start, counting the pairs to send as the
// action button does: "Relating 2,000 pairs. Typing waits until the run ends; Escape stops it."
std::u16string RunStartText(TRelateMode mode, TLineCount pairs);

// The end of a run that brought no report: "All 2,000 pairs accepted", counting the accepted
// pair lines.
std::u16string AllAcceptedText(const TRunOutcome& outcome);

// Said at once when Escape or Stop stops a run, counting the answers it still waits for, those
// on their way (the rest are cancelled): "Stopping: waiting for 6 answers", or "Stopping" when
// it waits for none.
std::u16string StoppingText(TLineCount outstanding);

// Said when Alt+M comes during a run, which keeps its mode.
std::u16string ModeKeptText();

}  // namespace varnock
