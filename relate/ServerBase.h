#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The typed address cut after its first "/" at position 9 (counted from 1) or later, which
// keeps the scheme, host and port of an http(s) address; the whole text plus "/" otherwise.
std::u16string ServerBaseFromAddress(std::u16string_view address);

}  // namespace varnock
