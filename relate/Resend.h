#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "RunOutcome.h"

namespace varnock {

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
