#pragma once

#include <cstddef>
#include <string>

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

// A long line would stretch the box it is shown in: its start is enough to find it.
std::u16string Shortened(const std::u16string& line);

}  // namespace varnock
