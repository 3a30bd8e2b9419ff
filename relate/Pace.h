#pragma once

#include <cstdint>

namespace varnock {

// What an answer tells about the pace the server wants.
enum class TPace : std::uint8_t {
    Served,     // the server answered and did not ask to slow down, whatever it answered
    Throttled,  // the server turned the request away for now (503, a transient answer with
                // Retry-After)
    TooFast,    // the server says this client sends too fast (429)
    Unreached,  // no answer came: a network error
};

}  // namespace varnock
