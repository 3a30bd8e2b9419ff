#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The typed address cut after its first "/" at position 9 (counted from 1) or later, which
// keeps the scheme, host and port of an http(s) address; the whole text plus "/" otherwise.
std::u16string ServerBaseFromAddress(std::u16string_view address);

// The server base GO leaves in the address box. Typed without "://", an address means
// whatever the browser made of it, so an http(s) address the browser made is cut instead of
// the typed text, which would put the host into every request's path. loaded: the address
// the browser was given for the typed one.
std::u16string ServerBaseAfterGo(std::u16string_view typed, std::u16string_view loaded);

}  // namespace varnock
