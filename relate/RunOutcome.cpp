#include "RunOutcome.h"

#include <algorithm>
#include <array>
#include <unordered_map>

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

// The one choice of the lines a report hands back: what was not done, and text that is not a
// pair, so that it can be mended.
bool IsListed(TLineState state) {
    switch (state) {
        case TLineState::Refused:
        case TLineState::NotAnswered:
        case TLineState::InFlight:
        case TLineState::Waiting:
        case TLineState::NotObserved:
        case TLineState::NotSent:
        case TLineState::Failed:
        case TLineState::Cancelled:
        case TLineState::Skipped:
            return true;
        default:
            return false;
    }
}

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

// What became of the pair lines, and how many lines with text were skipped.
struct TLineCounts {
    TLineCount accepted = 0, refused = 0, notAnswered = 0, notObserved = 0, notSent = 0,
               waiting = 0, cancelled = 0, skipped = 0;

    // Every pair line, as the start of the run counts them.
    TLineCount Pairs() const {
        return accepted + refused + notAnswered + notObserved + notSent + waiting + cancelled;
    }
    // Requests whose end is not known: the server may have done them.
    TLineCount Unknown() const { return notAnswered + notObserved + cancelled; }
};

TLineCounts CountLines(const TRunOutcome& outcome) {
    TLineCounts counts;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        switch (outcome.State(i)) {
            case TLineState::Accepted:
                ++counts.accepted;
                break;
            case TLineState::Refused:
                ++counts.refused;
                break;
            case TLineState::NotAnswered:
            case TLineState::InFlight:
                ++counts.notAnswered;
                break;
            case TLineState::NotObserved:
                ++counts.notObserved;
                break;
            case TLineState::NotSent:
            case TLineState::Failed:
                ++counts.notSent;
                break;
            case TLineState::Waiting:
                ++counts.waiting;
                break;
            case TLineState::Cancelled:
                ++counts.cancelled;
                break;
            case TLineState::Skipped:
                ++counts.skipped;
                break;
            default:
                break;
        }
    }
    return counts;
}

// A stop is told when it cost lines, or when what stopped it is the user's to mend.
bool TellsTheStop(const TRunOutcome& outcome, const TLineCounts& counts) {
    return outcome.Stopped() &&
           (counts.notSent != 0 || counts.waiting != 0 || counts.cancelled != 0 ||
            outcome.stopReason == TStopReason::LoginLost ||
            outcome.stopReason == TStopReason::PageGone);
}

// "Stopped at line 521", and why when the server or the page stopped it.
std::u16string StopText(const TRunOutcome& outcome) {
    const TLineCount line =
        FirstUndone(outcome).value_or(std::min(outcome.linesDone, outcome.LineCount() - 1));
    const std::u16string at = u"Stopped at line " + Number(line + 1);
    switch (outcome.stopReason) {
        case TStopReason::LoginLost:
            if (!outcome.signOnHost.empty())
                return at + u": the server sent the request to a sign-on page at " +
                       outcome.signOnHost;
            return at + u": the server asked for a login again (" + outcome.loginAnswer + u")";
        case TStopReason::ServerQuiet:
            return at + u": the server stopped answering";
        case TStopReason::Unreachable:
            return at + u": the server cannot be reached";
        case TStopReason::Throttled:
            return at + u": the server accepted nothing for " + Seconds(outcome.answerTimeout) +
                   u" (" + outcome.stopAnswer + u")";
        case TStopReason::PageGone:
            return at + u": " + outcome.stopAnswer;
        case TStopReason::Refusing:
            return at + u": the server refused " + Number(outcome.refusalsInARow) +
                   u" requests in a row (" + outcome.stopAnswer + u")";
        default:
            return at;
    }
}

// The answer the stop's sentence names, when it names one.
std::u16string_view AnswerOfTheStop(const TRunOutcome& outcome) {
    if (outcome.stopReason == TStopReason::LoginLost && outcome.signOnHost.empty())
        return outcome.loginAnswer;
    if (outcome.stopReason == TStopReason::Refusing) return outcome.stopAnswer;
    return {};
}

// The refusals' reasons, the most frequent first: "404 Not Found", or "404 Not Found for 3,
// 401 Unauthorized for 1"; past three, how many others.
std::u16string RefusalReasons(const TRunOutcome& outcome) {
    struct TTally {
        std::u16string_view reason;
        TLineCount lines = 0;
    };
    std::vector<TTally> tallies;
    std::unordered_map<std::u16string_view, std::size_t> index;
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        if (outcome.State(i) != TLineState::Refused || outcome.Reason(i).empty()) continue;
        const auto [at, fresh] = index.try_emplace(outcome.Reason(i), tallies.size());
        if (fresh) tallies.push_back({outcome.Reason(i)});
        ++tallies[at->second].lines;
    }
    if (tallies.size() == 1) return std::u16string(tallies.front().reason);
    std::stable_sort(tallies.begin(), tallies.end(),
                     [](const TTally& a, const TTally& b) { return a.lines > b.lines; });
    constexpr std::size_t kNamed = 3;
    std::u16string out;
    TLineCount others = 0;
    for (std::size_t k = 0; k < tallies.size(); ++k) {
        if (k >= kNamed) {
            others += tallies[k].lines;
            continue;
        }
        if (!out.empty()) out += u", ";
        out += std::u16string(tallies[k].reason) + u" for " + Number(tallies[k].lines);
    }
    if (others != 0)
        out += u" and " + Number(tallies.size() - kNamed) + u" other answers for " + Number(others);
    return out;
}

// What became of the run's pairs, one sentence each; the first count says of how many.
class TSummary {
public:
    TSummary(const TRunOutcome& outcome, const TLineCounts& counts)
        : outcome_(outcome), counts_(counts) {}

    std::u16string Text(bool toldStop) {
        const TLineCounts& c = counts_;
        if (toldStop) {
            std::u16string stop = StopText(outcome_);
            // The user's own stop needs no cause: what it left is the news.
            if (outcome_.stopReason == TStopReason::User && c.notSent != 0)
                stop += u": " + PairsWere(c.notSent) + u" not sent";
            Add(stop + u".");
        }
        if (!toldStop || outcome_.stopReason != TStopReason::User) Add(c.notSent, u" not sent.");
        Add(c.waiting, u" waiting to be sent again.");
        if (c.refused != 0) {
            std::u16string reasons = RefusalReasons(outcome_);
            // Named once: the stop's sentence may have said the one answer already.
            if (toldStop && reasons == AnswerOfTheStop(outcome_)) reasons.clear();
            // A reason in the browser's words may end its own sentence.
            Add(c.refused, reasons.empty() ? u" not accepted by the server."
                           : reasons.ends_with(u'.')
                               ? u" not accepted by the server: " + reasons
                               : u" not accepted by the server: " + reasons + u".");
        }
        Unanswered();
        Add(c.cancelled, u" cancelled before an answer came: the server may have done " +
                             Them(c.cancelled) + u".");
        if (c.notObserved != 0)
            Add(Pairs(c.notObserved) + u" could not be observed: whether the server accepted " +
                Them(c.notObserved) + u" is not known.");
        if (const TLineCount again = outcome_.sentAgainUnanswered; again != 0)
            Add(PairsWere(again) + u" sent again after a try of " +
                (again == 1 ? u"it" : u"theirs") + u" got no answer: the server may have done " +
                Them(again) + u" twice.");
        if (c.skipped != 0)
            Add(CountedWere(c.skipped, kLines) + u" skipped: " + std::u16string(kNotAPair) + u".");
        return std::move(text_);
    }

private:
    static std::u16string Them(TLineCount n) { return n == 1 ? u"it" : u"them"; }

    // "680 of 1,200 pairs" the first time, "4 pairs" after.
    std::u16string Pairs(TLineCount n) { return Counted(n, kPairs, Whole()); }
    std::u16string PairsWere(TLineCount n) { return CountedWere(n, kPairs, Whole()); }
    std::optional<TLineCount> Whole() {
        if (wholeTold_) return std::nullopt;
        wholeTold_ = true;
        return counts_.Pairs();
    }

    void Add(const std::u16string& sentence) {
        if (!text_.empty()) text_ += u'\n';
        text_ += sentence;
    }
    void Add(TLineCount n, const std::u16string& rest) {
        if (n != 0) Add(PairsWere(n) + rest);
    }

    // Sent, and no answer came: the page went with them, or the wait for them ended.
    void Unanswered() {
        const TLineCount n = counts_.notAnswered;
        if (n == 0) return;
        if (outcome_.stopReason == TStopReason::PageGone)
            // Nobody waited for them: the page went.
            return Add(n, u" under way: the server may have done " + Them(n) + u".");
        const std::u16string counted = Pairs(n);
        const std::u16string waited = u" got no answer within " + Seconds(outcome_.answerTimeout);
        // Cancelled in the page: none of them reaches the server after the report.
        if (outcome_.unansweredCancelled == n)
            return Add(counted + waited + u" and " + (n == 1 ? u"was" : u"were") +
                       u" cancelled: the server may have done " + Them(n) + u".");
        Add(counted + waited + u": the server may still have done " + Them(n) + u".");
    }

    const TRunOutcome& outcome_;
    const TLineCounts& counts_;
    bool wholeTold_ = false;
    std::u16string text_;
};

// What the run needs before its lines go again, as the cause of the stop has it.
std::u16string_view OnceMended(TStopReason stop) {
    switch (stop) {
        case TStopReason::LoginLost:
            return u" once you have logged in again inside the pane";
        case TStopReason::ServerQuiet:
            return u" once the server answers again";
        case TStopReason::Unreachable:
            return u" once the server can be reached again";
        case TStopReason::Throttled:
            return u" once the server takes requests again";
        case TStopReason::PageGone:
            return u" once the server's page is open in the pane again";
        default:
            return u"";
    }
}

// "Keep these lines keeps the 680 lines not sent, to send them with Relate."
std::u16string KeepText(const TRunOutcome& outcome, const TLineCounts& c, TLineCount listed) {
    std::u16string_view which = u"not done";
    if (listed == c.notSent)
        which = u"not sent";
    else if (listed == c.refused)
        which = u"refused";
    else if (listed == c.waiting)
        which = u"waiting to be sent again";
    else if (listed == c.skipped)
        which = u"skipped";
    else if (listed == c.cancelled)
        which = u"cancelled";
    else if (listed == c.notAnswered)
        which = outcome.stopReason == TStopReason::PageGone ? u"under way" : u"not answered";
    const std::u16string them = listed == 1 ? u"it" : u"them";
    const std::u16string send = u"send " + them + u" with " +
                                std::u16string(ModeName(outcome.mode)) +
                                std::u16string(OnceMended(outcome.stopReason));
    const std::u16string why = listed == c.skipped ? u"to mend " + them
                               : c.skipped != 0    ? u"to mend the skipped ones and " + send
                                                   : u"to " + send;
    return u"Keep these lines keeps the " + Counted(listed, kLines) + u' ' + std::u16string(which) +
           u", " + why + u".";
}

// What to look at on the server before sending the lines again.
std::u16string CheckText(const TRunOutcome& outcome, const TLineCounts& c) {
    std::u16string out;
    if (c.refused != 0 && outcome.stopReason != TStopReason::LoginLost) {
        bool client = false, server = false;
        for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
            if (outcome.State(i) != TLineState::Refused) continue;
            client = client || outcome.Reason(i).starts_with(u'4');
            server = server || outcome.Reason(i).starts_with(u'5');
        }
        out = client ? u" Check on the server that the terms and attributes exist and that your "
                       u"login may change them."
              : server
                  ? u" The server failed " + Counted(c.refused, kPairs) + u": its log may say why."
                  : u" Check on the server why " + CountedWere(c.refused, kPairs) + u" refused.";
    }
    if (const TLineCount n = c.Unknown(); n != 0) {
        const std::u16string_view which = n == c.cancelled     ? u"cancelled"
                                          : n == c.notObserved ? u"not observed"
                                          : outcome.stopReason == TStopReason::PageGone
                                              ? u"under way"
                                              : u"not answered";
        const std::u16string_view them = n == 1 ? u"it" : u"them";
        out += u" The server may have done the " + Counted(n, kPairs) + u' ' +
               std::u16string(which) + u": check " + std::u16string(them) +
               u" there before sending " + std::u16string(them) + u" again.";
    }
    return out;
}

// The box's next step: what each button does to the list, what to check first, and where the
// lines are.
std::u16string NextStepOf(const TRunOutcome& outcome, const TLineCounts& counts, TLineCount listed,
                          TReportEnd end) {
    std::u16string out;
    if (end == TReportEnd::WindowCloses) {
        out = u"Varnock closes when you press OK.";
    } else {
        if (listed != 0)
            out = KeepText(outcome, counts, listed) + CheckText(outcome, counts) + u' ';
        out += u"OK leaves the list as it is.";
    }
    if (listed != 0) out += u" Show Details lists the " + Counted(listed, kLines) + u".";
    return out;
}

// The listed lines, exactly as they stand in the list: what Keep these lines keeps.
void ListLines(const TRunOutcome& outcome, const TLineSource& list, TRunReport& report) {
    for (TLineCount i = 0; i < outcome.LineCount(); ++i) {
        if (!IsListed(outcome.State(i))) continue;
        if (!report.listedLines.empty()) report.detailedText += u'\n';
        report.listedLines.push_back(i);
        report.detailedText += list.Line(i);
    }
}

}  // namespace

std::optional<TRunReport> RunReportOf(const TRunOutcome& outcome, const TLineSource& list,
                                      TReportEnd end) {
    const TLineCounts counts = CountLines(outcome);
    const bool toldStop = TellsTheStop(outcome, counts);
    // Pairs not sent without a stop are a failed run's: its error is report enough.
    if (!toldStop && counts.refused == 0 && counts.Unknown() == 0 && counts.waiting == 0 &&
        counts.skipped == 0 && outcome.sentAgainUnanswered == 0)
        return std::nullopt;
    TRunReport report;
    ListLines(outcome, list, report);
    report.text = TSummary(outcome, counts).Text(toldStop);
    report.nextStep = NextStepOf(outcome, counts, report.listedLines.size(), end);
    return report;
}

namespace {

std::u16string Pairs(TLineCount pairs) {
    return Counted(pairs, kPairs);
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
    return u"Stopping: waiting for " + Counted(outstanding, kAnswers);
}

std::u16string ModeKeptText() {
    return u"The mode can change when the run has ended.";
}

}  // namespace varnock
