#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "Pacer.h"
#include "RunOutcome.h"

namespace varnock {

// What an answer means for sending its line again. Sending again is safe: relating a pair
// that is related, or unrelating one that is not, changes nothing.

// A refusal that may pass if the same request comes again later: a busy or failing gateway,
// a rate limit, a timeout, or no answer at all (status 0). A 500 only when the server says
// when to come back.
bool IsTransient(int status, bool hasRetryAfter);

// The server asks the whole run to slow down: 429, 503, or any transient refusal that says
// when to come back.
bool IsThrottled(int status, bool hasRetryAfter);

// A throttled line waits its turn without using up a try: 429 and 503 say "not now", not
// "this failed".
bool CostsNoTry(int status);

// A refusal of the line itself, the same every time it is sent: a run that meets nothing
// else has a wrong address, a wrong list or a login without the right.
bool RefusesTheLine(int status, bool hasRetryAfter);

// What an answer means for its line.
enum class TVerdict : std::uint8_t {
    Accepted,           // a 2xx from the URL asked
    Refused,            // for good: it would meet the same refusal, or its tries are used up
    Resend,             // refused for now: again after a wait, one try used
    ResendWithoutATry,  // throttled: again when its turn comes, no try used
    LoginLost,          // the server asks for a login: the run stops
    NotObserved,        // the statement made no request that could be seen
};

// The verdict on an answer: `retryAfter` is the wait it asked for, as RetryAfterOf reads it;
// `triesLeft` the tries its line has after this one. A wait longer than `longest` is not
// waited for.
TVerdict VerdictOf(const TAnswer& answer, std::optional<std::chrono::seconds> retryAfter,
                   unsigned triesLeft, std::chrono::seconds longest = std::chrono::seconds(60));

// What the answer tells the pacer: served, throttled, too fast, or no answer at all.
TPace PaceOf(const TAnswer& answer);

// The wait that a Retry-After header asks for: delta-seconds or an HTTP date (a date in the
// past is no wait); nothing when the header is absent or not understood.
std::optional<std::chrono::seconds> RetryAfterOf(std::u16string_view header,
                                                 std::chrono::system_clock::time_point now);

// The wait before try `tries` + 1 when the server named none: 1 s, 2 s, 4 s, 8 s, ..., each
// lengthened by up to a quarter as `random` in [0, 1) says, so that lines do not come back
// all at once.
std::chrono::milliseconds BackoffOf(unsigned tries, double random);

// A redirect that ends at the same request: only the scheme, the case of the host, or runs of
// "/" in the path differ, and the query is the same.
bool KeepsRequest(std::u16string_view requested, std::u16string_view final);

// The host, and port when given, of an absolute URL; empty for another.
std::u16string_view HostOf(std::u16string_view url);

// The answer was redirected to another host: a sign-on server. Its host, or nothing.
std::optional<std::u16string> SignOnHostOf(const TAnswer& answer);

// The answer says the login is gone: a 401, a redirect away from the request, or the login
// page itself.
bool AsksForLogin(const TAnswer& answer);

}  // namespace varnock
