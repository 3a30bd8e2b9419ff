#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnock {

// Every number in every text, line numbers and counts alike, with a comma between
// thousands: "1,998".
std::u16string Number(std::size_t n);

// A text is shown on screen, where short units read well, or spoken by a screen reader, which
// would spell out "%" and "s" or read a middle dot by its name.
enum class TWords { Shown, Spoken };

// `done` of `all` in whole percent, rounded down, so that 100 means all done: "62%" or
// "62 percent".
std::u16string Percent(std::size_t done, std::size_t all, TWords words = TWords::Shown);

enum class TUnit { Second, Minute, Hour };

// "5 s", "1 min", "2 h"; spoken "5 seconds", "1 minute", "2 hours".
std::u16string Amount(std::size_t n, TUnit unit, TWords words = TWords::Shown);

// Between two parts of one text: " · " on screen, ", " spoken.
std::u16string_view Between(TWords words);

// What a text counts, in the singular and the plural.
struct TNoun {
    std::u16string_view one, many;
};
inline constexpr TNoun kLines{u"line", u"lines"};
inline constexpr TNoun kPairs{u"pair", u"pairs"};
inline constexpr TNoun kRequests{u"request", u"requests"};
inline constexpr TNoun kAnswers{u"answer", u"answers"};

// "1 line", "2 lines"; of a whole, "1 of 1 pair", "680 of 1,200 pairs".
std::u16string Counted(std::size_t n, TNoun noun, std::optional<std::size_t> of = {});

// The same with its verb: "1 line was", "2 lines were", "680 of 1,200 pairs were".
std::u16string CountedWere(std::size_t n, TNoun noun, std::optional<std::size_t> of = {});

// A long line would stretch the box it is shown in: its start is enough to find it.
std::u16string Shortened(const std::u16string& line);

}  // namespace varnock
