#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "BulkRelate.h"

// The one fake clock and the one Narrow and Wide of the tests, the core's and the window's: no
// Qt here.
namespace varnock::fakes {

// Time that passes only when the test says so, and dice that roll what they are told.
class TFakeClock : public TRunClock {
public:
    using TTimePoint = std::chrono::steady_clock::time_point;

    std::chrono::steady_clock::time_point Now() override { return now; }
    std::chrono::system_clock::time_point Date() override {
        return std::chrono::sys_days(std::chrono::year(2026) / 12 / 21) +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(now - TTimePoint{});
    }
    double Random() override { return random; }

    // Seconds since the clock's start.
    double Seconds() const { return std::chrono::duration<double>(now - TTimePoint{}).count(); }

    TTimePoint now{};
    double random = 0.0;
};

// A text for comparisons and messages: ASCII as it is, an ellipsis as "...", a middle dot as
// ".", anything else as '?'.
inline std::string Narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\u2026')
            out += "...";
        else
            out += c == u'\u00B7' ? '.' : c < 0x80 ? char(c) : '?';
    }
    return out;
}

// ASCII test text as a text of the run.
inline std::u16string Wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace varnock::fakes
