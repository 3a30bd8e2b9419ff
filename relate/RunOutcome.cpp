#include "RunOutcome.h"

#include <algorithm>
#include <array>

#include "ListMarks.h"
#include "Resend.h"
#include "TextParts.h"

namespace varnock {

namespace {

// A wait as users read it: whole seconds, rounded up.
std::u16string Seconds(std::chrono::milliseconds wait, TWords words = TWords::Shown) {
    return Amount(
        TLineCount(std::max<long long>(std::chrono::ceil<std::chrono::seconds>(wait).count(), 0)),
        TUnit::Second, words);
}

void AppendLine(std::u16string& out, std::u16string_view line) {
    if (!out.empty()) out += u'\n';
    out += line;
}

// The one choice of the lines a report hands back: what was not done, and text that is not a
// pair, so that it can be mended. RunReportOf adds the lines a failed run never reached.
bool IsListed(TLineState state) {
    switch (state) {
        case TLineState::Refused:
        case TLineState::NotAnswered:
        case TLineState::InFlight:
        case TLineState::Waiting:
        case TLineState::NotObserved:
        case TLineState::NotSent:
        case TLineState::Cancelled:
        case TLineState::Skipped:
            return true;
        default:
            return false;
    }
}

// "1 request was", "32 requests were".
std::u16string Requests(TLineCount n) {
    return n == 1 ? std::u16string(u"1 request was") : Number(n) + u" requests were";
}

// What the server may have done of `n` requests cancelled, `onTheWay` of which may have
// reached it first.
std::u16string MayHaveDone(TLineCount n, TLineCount onTheWay) {
    onTheWay = std::min(onTheWay, n);
    if (onTheWay == 0) return n == 1 ? u"it had not gone out." : u"none of them had gone out.";
    if (onTheWay == n)
        return n == 1 ? u"the server may have done it." : u"the server may have done them.";
    return u"the server may have done " + Number(onTheWay) + u" of them.";
}

constexpr std::size_t kListedProblems = 10;
constexpr std::size_t kListedSkipped = 5;

}  // namespace

bool RedirectedAway(const TAnswer& answer) {
    return !answer.redirectedTo.empty() && !KeepsRequest(answer.requested, answer.redirectedTo);
}

bool IsLoginPage(const TAnswer& answer) {
    return answer.status >= 200 && answer.status <= 299 && answer.body.loginForm;
}

std::optional<std::u16string> RefusalOf(const TAnswer& answer) {
    if (!answer.browserRefusal.empty()) return answer.browserRefusal;
    if (RedirectedAway(answer)) return u"redirected to " + answer.redirectedTo;
    if (answer.status == 0) return u"network error";
    std::u16string reason = Number(TLineCount(answer.status < 0 ? 0 : answer.status));
    if (!answer.statusText.empty()) reason += u' ' + answer.statusText;
    if (answer.status < 200 || answer.status > 299) return reason;
    // A 2xx says only that a page came; what came may still say no.
    if (IsLoginPage(answer)) return reason + u": the login page";
    if (answer.body.saysNo)
        return reason + u": " +
               (answer.body.says.empty() ? std::u16string(u"the answer says it failed")
                                         : Shortened(answer.body.says));
    return std::nullopt;
}

std::u16string ReasonAfterTries(std::u16string reason, unsigned tries,
                                std::optional<std::chrono::seconds> retryAfter) {
    std::u16string note;
    if (tries > 1) note = Number(tries) + u" tries";
    if (retryAfter) note += (note.empty() ? u"" : u", ") + (u"retry after " + Seconds(*retryAfter));
    if (!note.empty()) reason += u" (" + note + u")";
    return reason;
}

void TRunOutcome::Refuse(TLineCount line, std::u16string reason) {
    states_[line] = TLineState::Refused;
    if (reasonIndex_.empty()) reasonIndex_.resize(states_.size());
    // Few distinct reasons are usual; a long tail (redirects to varying URLs) is kept as is.
    constexpr std::size_t kSearched = 64;
    const auto from = reasons_.size() > kSearched ? reasons_.end() - kSearched : reasons_.begin();
    auto known = std::find(from, reasons_.end(), reason);
    if (known == reasons_.end()) known = reasons_.insert(reasons_.end(), std::move(reason));
    reasonIndex_[line] = std::uint32_t(known - reasons_.begin()) + 1;
}

const std::u16string& TRunOutcome::Reason(TLineCount line) const {
    static const std::u16string kNone;
    if (reasonIndex_.empty() || reasonIndex_[line] == 0) return kNone;
    return reasons_[reasonIndex_[line] - 1];
}

namespace {

// The line was refused with the answer that stopped the run: refusals in a row, or a lost
// login.
bool RefusedAsTheStop(const TRunOutcome& outcome, TLineCount line) {
    const std::u16string* answer = outcome.stopReason == TStopReason::Refusing ? &outcome.stopAnswer
                                   : outcome.stopReason == TStopReason::LoginLost
                                       ? &outcome.loginAnswer
                                       : nullptr;
    return answer && !answer->empty() && outcome.Reason(line).starts_with(*answer);
}

// The first line the run left undone: not sent, waiting to be sent again, not answered, or
// refused because the login was gone. Resuming from it misses nothing.
std::optional<TLineCount> FirstUndone(const TRunOutcome& outcome) {
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        if (outcome.stopReason == TStopReason::LoginLost && i == outcome.loginLine) return i;
        if (outcome.stopReason == TStopReason::Refusing && i == outcome.refusingLine) return i;
        // Answers come in any order: a line refused so before the one that started the run of
        // refusals is not done either.
        if (outcome.State(i) == TLineState::Refused && RefusedAsTheStop(outcome, i)) return i;
        switch (outcome.State(i)) {
            case TLineState::NotSent:
            case TLineState::Waiting:
            case TLineState::NotAnswered:
            case TLineState::InFlight:
            case TLineState::Cancelled:
                return i;
            default:
                break;
        }
    }
    return std::nullopt;
}

std::u16string StopText(const TRunOutcome& outcome) {
    const TLineCount line =
        FirstUndone(outcome).value_or(std::min(outcome.linesDone, outcome.LineCount() - 1));
    const std::u16string at =
        u"Stopped at line " + Number(line + 1) + u" of " + Number(outcome.LineCount());
    switch (outcome.stopReason) {
        case TStopReason::LoginLost:
            if (!outcome.signOnHost.empty())
                return at + u": the server sent the request to a sign-on page at " +
                       outcome.signOnHost +
                       u": press Keep these lines, log in again inside the pane and press " +
                       std::u16string(ModeName(outcome.mode)) + u" to send the rest.";
            return at + u": the server asked for a login again (" + outcome.loginAnswer +
                   u"). Press Keep these lines, log in inside the pane and press " +
                   std::u16string(ModeName(outcome.mode)) + u" to send the rest.";
        case TStopReason::ServerQuiet:
            return at + u": the server stopped answering.";
        case TStopReason::Unreachable:
            return at + u": the server cannot be reached.";
        case TStopReason::Throttled:
            return at + u": the server accepted nothing for " + Seconds(outcome.answerTimeout) +
                   u" (" + outcome.stopAnswer + u").";
        case TStopReason::PageGone:
            return at + u": " + outcome.stopAnswer + u".";
        case TStopReason::Refusing:
            return at + u": the server refused " + Number(outcome.refusalsInARow) +
                   u" requests in a row (" + outcome.stopAnswer + u").";
        default:
            return at + u".";
    }
}

}  // namespace

std::optional<TRunReport> RunReportOf(const TRunOutcome& outcome, const TLineSource& list) {
    TLineCount accepted = 0, refused = 0, notAnswered = 0, notObserved = 0, notSent = 0,
               waiting = 0, skipped = 0, cancelled = 0;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        switch (outcome.State(i)) {
            case TLineState::Accepted:
                ++accepted;
                break;
            case TLineState::Refused:
                ++refused;
                break;
            case TLineState::NotAnswered:
            case TLineState::InFlight:
                ++notAnswered;
                break;
            case TLineState::NotObserved:
                ++notObserved;
                break;
            case TLineState::NotSent:
                ++notSent;
                break;
            case TLineState::Waiting:
                ++waiting;
                break;
            case TLineState::Skipped:
                ++skipped;
                break;
            case TLineState::Cancelled:
                ++cancelled;
                break;
            default:
                break;
        }
    }
    // A stop after the last line was sent tells something only when it cost lines.
    const bool stopped = outcome.Stopped() &&
                         (outcome.linesDone < outcome.LineCount() || notSent != 0 || waiting != 0 ||
                          cancelled != 0 || outcome.stopReason == TStopReason::LoginLost ||
                          outcome.stopReason == TStopReason::PageGone);
    if (!stopped && refused == 0 && notAnswered == 0 && notObserved == 0 && skipped == 0 &&
        notSent == 0 && waiting == 0 && cancelled == 0 && outcome.sentAgainUnanswered == 0)
        return std::nullopt;

    // The lines a failed run never got to go with the report, so that keeping its lines loses
    // none of them.
    const auto unreached = [&](TLineCount i) {
        const TLineState state = outcome.State(i);
        return (state == TLineState::NotReached || state == TLineState::Failed) &&
               !list.Line(i).empty();
    };
    if (outcome.failure)
        for (TLineCount i = 0; i < outcome.LineCount(); ++i)
            if (unreached(i)) ++notSent;

    const std::u16string waited = Seconds(outcome.answerTimeout);
    TRunReport report;
    if (stopped) AppendLine(report.text, StopText(outcome));
    if (refused != 0) {
        const TLineCount requests = accepted + refused + notAnswered + cancelled;
        AppendLine(report.text, Number(refused) + u" of " + Number(requests) +
                                    (requests == 1 ? u" request" : u" requests") +
                                    (refused == 1 ? u" was" : u" were") +
                                    u" not accepted by the server.");
    }
    if (notAnswered != 0 && outcome.stopReason == TStopReason::PageGone)
        // Nobody waited for them: the page went.
        AppendLine(report.text, notAnswered == 1
                                    ? std::u16string(u"1 request was under way: the server may "
                                                     u"have done it.")
                                    : Number(notAnswered) +
                                          u" requests were under way: the server may have done "
                                          u"them.");
    else if (notAnswered != 0 && outcome.unansweredCancelled == notAnswered)
        // Cancelled in the page: none of them reaches the server after the report.
        AppendLine(report.text, (notAnswered == 1 ? std::u16string(u"1 request got")
                                                  : Number(notAnswered) + u" requests got") +
                                    u" no answer within " + waited + u" and " +
                                    (notAnswered == 1 ? u"was" : u"were") + u" cancelled: " +
                                    MayHaveDone(notAnswered, outcome.unansweredOnTheWay));
    else if (notAnswered != 0)
        AppendLine(report.text, notAnswered == 1
                                    ? u"1 request got no answer within " + waited +
                                          u": the server may still have done it."
                                    : Number(notAnswered) + u" requests got no answer within " +
                                          waited + u": the server may still have done them.");
    if (cancelled != 0)
        AppendLine(report.text, Requests(cancelled) + u" cancelled before an answer came: " +
                                    MayHaveDone(cancelled, outcome.cancelledOnTheWay));
    if (outcome.sentAgainUnanswered != 0)
        AppendLine(report.text,
                   (outcome.sentAgainUnanswered == 1
                        ? std::u16string(u"1 pair was sent again after a try of it got no "
                                         u"answer: the server may have done it twice.")
                        : Number(outcome.sentAgainUnanswered) +
                              u" pairs were sent again after a try of theirs got no answer: the "
                              u"server may have done them twice."));
    if (notObserved != 0)
        AppendLine(report.text, notObserved == 1
                                    ? u"1 request could not be observed: whether the server "
                                      u"accepted it is not known."
                                    : Number(notObserved) +
                                          u" requests could not be observed: whether the server "
                                          u"accepted them is not known.");
    if (notSent != 0)
        AppendLine(report.text, notSent == 1 ? std::u16string(u"1 line was not sent.")
                                             : Number(notSent) + u" lines were not sent.");
    if (waiting != 0)
        AppendLine(report.text, waiting == 1
                                    ? std::u16string(u"1 line was waiting to be sent again.")
                                    : Number(waiting) + u" lines were waiting to be sent again.");
    if (skipped != 0)
        AppendLine(report.text, (skipped == 1 ? std::u16string(u"1 line was")
                                              : Number(skipped) + u" lines were") +
                                    u" skipped: " + std::u16string(kNotAPair) + u".");

    const std::u16string noAnswer = outcome.stopReason == TStopReason::PageGone
                                        ? std::u16string(u"under way")
                                        : u"no answer within " + waited;
    std::u16string problems, skips;
    std::size_t listedProblems = 0, listedSkips = 0;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        const TLineState state = outcome.State(i);
        if (!IsListed(state) && !(outcome.failure && unreached(i))) continue;
        const std::u16string line = list.Line(i);
        report.listedLines.push_back(i);
        AppendLine(report.detailedText, line);
        std::u16string_view why;
        switch (state) {
            case TLineState::Refused:
                why = outcome.Reason(i);
                break;
            case TLineState::NotAnswered:
            case TLineState::InFlight:
                why = noAnswer;
                break;
            case TLineState::NotObserved:
                why = u"not observed";
                break;
            case TLineState::NotSent:
            case TLineState::NotReached:
            case TLineState::Failed:
                why = u"not sent";
                break;
            case TLineState::Waiting:
                why = u"waiting to be sent again";
                break;
            case TLineState::Cancelled:
                why = u"cancelled";
                break;
            default:
                if (listedSkips++ < kListedSkipped)
                    AppendLine(skips,
                               u"Line " + Number(i + 1) + u" (" + Shortened(line) + u"): skipped");
                continue;
        }
        if (listedProblems++ < kListedProblems)
            AppendLine(problems, u"Line " + Number(i + 1) + u" (" + Shortened(line) + u"): " +
                                     std::u16string(why));
    }
    if (listedProblems > kListedProblems)
        AppendLine(problems, u"\u2026 and " + Number(listedProblems - kListedProblems) + u" more");
    if (listedSkips > kListedSkipped)
        AppendLine(skips, u"\u2026 and " + Number(listedSkips - kListedSkipped) + u" more skipped");
    report.informativeText = problems;
    if (!skips.empty()) {
        if (!report.informativeText.empty()) report.informativeText += u"\n\n";
        report.informativeText += skips;
    }
    return report;
}

namespace {

std::u16string Pairs(TLineCount pairs) {
    return Number(pairs) + (pairs == 1 ? u" pair" : u" pairs");
}

}  // namespace

std::u16string RunStartText(TRelateMode mode, TLineCount pairs) {
    // Said once, as the run starts to hold the keys.
    return (mode == TRelateMode::Relate ? u"Relating " : u"Unrelating ") + Pairs(pairs) +
           u". Typing waits until the run ends; Escape stops it.";
}

std::u16string AllAcceptedText(const TRunOutcome& outcome) {
    TLineCount accepted = 0;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i)
        if (outcome.State(i) == TLineState::Accepted) ++accepted;
    if (accepted == 0) return u"No line had a pair to send";
    if (accepted == 1) return u"1 pair accepted";
    return u"All " + Pairs(accepted) + u" accepted";
}

std::u16string StoppingText(TLineCount outstanding) {
    if (outstanding == 0) return u"Stopping";
    return u"Stopping: waiting for " + Number(outstanding) +
           (outstanding == 1 ? u" answer" : u" answers");
}

std::u16string ModeKeptText() {
    return u"The mode can change when the run has ended.";
}

}  // namespace varnock
