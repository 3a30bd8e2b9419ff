#include "Judgement.h"

#include "Resend.h"

namespace varnock {

namespace {

// What a status says of the line, before its tries and waits are counted.
enum class TStatusKind : std::uint8_t {
    NotNow,          // 429, 503: "not now", not "this failed": again without a try
    Failed,          // a transient failure: again after a wait, one try used
    RefusesTheLine,  // the same every time it is sent: a wrong address, list or right
    Other,           // anything else: refused, and nothing in a row
};

TStatusKind KindOf(int status, bool hasRetryAfter) {
    switch (status) {
        case 429:
        case 503:
            return TStatusKind::NotNow;
        case 0:
        case 408:
        case 425:
        case 502:
        case 504:
            return TStatusKind::Failed;
        // A 500 that says when to come back is a server at work on itself; one that does not,
        // the request's own fault.
        case 500:
            return hasRetryAfter ? TStatusKind::Failed : TStatusKind::RefusesTheLine;
        case 400:
        case 403:
        case 404:
        case 405:
        case 410:
            return TStatusKind::RefusesTheLine;
        default:
            return TStatusKind::Other;
    }
}

bool Is2xx(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

bool IsTransient(int status, bool hasRetryAfter) {
    const TStatusKind kind = KindOf(status, hasRetryAfter);
    return kind == TStatusKind::NotNow || kind == TStatusKind::Failed;
}

TJudgement JudgementOf(const TAnswer& answer, unsigned triesLeft,
                       std::chrono::system_clock::time_point date) {
    TJudgement j;
    if (answer.status < 0) {
        j.verdict = TVerdict::NotObserved;
        return j;
    }
    j.reason = RefusalOf(answer).value_or(u"");
    // Sent again, it would meet the same refusal of the browser; no server saw it.
    if (!answer.browserRefusal.empty()) {
        j.verdict = TVerdict::Refused;
        return j;
    }
    const bool hasRetryAfter = !answer.retryAfter.empty();
    const TStatusKind kind = KindOf(answer.status, hasRetryAfter);
    const bool transient = IsTransient(answer.status, hasRetryAfter);
    // Every transient answer that names its wait asks the whole run to slow down; a network
    // error names none.
    j.pace = answer.status == 0            ? TPace::Unreached
             : answer.status == 429        ? TPace::TooFast
             : kind == TStatusKind::NotNow ? TPace::Throttled
             : transient && hasRetryAfter  ? TPace::Throttled
                                           : TPace::Served;
    const auto asked =
        transient && hasRetryAfter ? RetryAfterOf(answer.retryAfter, date) : std::nullopt;
    if (asked && *asked <= kLongestWait) j.wait = asked;
    if (AsksForLogin(answer)) {
        j.verdict = TVerdict::LoginLost;
        return j;
    }
    if (transient) {
        if (asked && *asked > kLongestWait) {
            j.tooLong = asked;
            j.verdict = TVerdict::Refused;
        } else {
            j.verdict = kind == TStatusKind::NotNow ? TVerdict::ResendWithoutATry
                        : triesLeft > 0             ? TVerdict::Resend
                                                    : TVerdict::Refused;
        }
        // Refused at its last try: a wait or a network error tells nothing of the lines, a
        // failure that names no wait is the line's.
        if (j.verdict == TVerdict::Refused && j.pace == TPace::Served) j.streak = TStreak::Breaks;
        return j;
    }
    if (j.reason.empty()) {
        j.verdict = TVerdict::Accepted;
        j.streak = TStreak::Breaks;
        return j;
    }
    j.verdict = TVerdict::Refused;
    // A 2xx refused for what it says is the same for every line after it.
    j.streak = kind == TStatusKind::RefusesTheLine || Is2xx(answer.status) ? TStreak::Counts
                                                                           : TStreak::Breaks;
    return j;
}

}  // namespace varnock
