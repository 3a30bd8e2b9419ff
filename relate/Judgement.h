#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Pace.h"
#include "RunOutcome.h"

namespace varnock {

// The longest wait a Retry-After may ask for and still be waited for: a server that asks for
// more is not coming back within a run the user watches, and the line is refused with it.
inline constexpr std::chrono::seconds kLongestWait{60};

// What an answer means for its line. Sending again is safe: relating a pair that is related,
// or unrelating one that is not, changes nothing.
enum class TVerdict : std::uint8_t {
    Accepted,           // a 2xx from the URL asked
    Refused,            // for good: it would meet the same refusal, or its tries are used up
    Resend,             // refused for now: again after a wait, one try used
    ResendWithoutATry,  // throttled: again when its turn comes, no try used
    LoginLost,          // the server asks for a login: the run stops
    NotObserved,        // the statement made no request that could be seen
};

// What an answer does to the count of refusals in a row that stops a run refused line after
// line.
enum class TStreak : std::uint8_t {
    Counts,  // a refusal of the line itself, the same every time: one more in the row
    Breaks,  // the server did something else with the line: the row starts anew
    Keeps,   // it tells nothing of the lines (a wait, a network error): the row stands
};

// Everything the run and the pacer take from one answer, worked out once.
struct TJudgement {
    TVerdict verdict = TVerdict::Accepted;
    // What it tells the pacer; nothing when no server answered (not observed, or refused by
    // the browser itself).
    std::optional<TPace> pace;
    // Why the line was refused, in the report's words ("503 Service Unavailable"); empty when
    // accepted.
    std::u16string reason;
    // The wait the server asked for, to be waited out (at most kLongestWait); nothing when it
    // named none, or more.
    std::optional<std::chrono::seconds> wait;
    // A wait asked for and too long to wait: the refusal names it.
    std::optional<std::chrono::seconds> tooLong;
    TStreak streak = TStreak::Keeps;
};

// The judgement of an answer: `triesLeft` is the tries its line has after this one, `date`
// the time its Retry-After date is read against.
//
// | answer                                  | verdict              | pace      | streak |
// |-----------------------------------------|----------------------|-----------|--------|
// | not observed (status < 0)               | NotObserved          | none      | Keeps  |
// | refused by the browser                  | Refused              | none      | Keeps  |
// | 401, redirected away, the login page    | LoginLost            | Served    | Keeps  |
// | 2xx                                     | Accepted             | Served    | Breaks |
// | 2xx whose body says no                  | Refused              | Served    | Counts |
// | 429                                     | ResendWithoutATry    | TooFast   | Keeps  |
// | 503                                     | ResendWithoutATry    | Throttled | Keeps  |
// | 500, 502, 504, 408, 425 with Retry-After| Resend (a try)       | Throttled | Keeps  |
// | 502, 504, 408, 425 without              | Resend (a try)       | Served    | Keeps  |
// | network error (status 0)                | Resend (a try)       | Unreached | Keeps  |
// | 400, 403, 404, 405, 410, 500 without    | Refused              | Served    | Counts |
// | any other (409, 501, 3xx)               | Refused              | Served    | Breaks |
//
// A 404 or a 502 without Retry-After is the line's own: the server answered at the pace it was
// sent, and the run does not slow down for it. A transient answer with its tries used up, or
// with a Retry-After longer than kLongestWait, is Refused, as a Refused of its own status
// counts (Keeps for the throttled and network errors, Breaks for the others).
TJudgement JudgementOf(const TAnswer& answer, unsigned triesLeft,
                       std::chrono::system_clock::time_point date);

// A refusal that may pass if the same request comes again later: a busy or failing gateway,
// a rate limit, a timeout, or no answer at all (status 0). A 500 only when the server says
// when to come back.
bool IsTransient(int status, bool hasRetryAfter);

}  // namespace varnock
