#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {

// Characters that change how the text around them shows, or that show as nothing: the
// bidirectional controls, the format characters (Unicode category Cf), the control
// characters but the tab, the line and paragraph separators, the Hangul fillers and the
// variation selectors. A key that holds one looks like another key, or like a number.
bool IsHiddenCharacter(char32_t c);

// Its name, "RIGHT-TO-LEFT OVERRIDE"; empty for a character that is not hidden.
std::u16string HiddenCharacterName(char32_t c);

// One hidden character of a line: where it stands, in UTF-16 code units, and what it is.
struct THiddenCharacter {
    std::size_t at = 0;
    std::size_t length = 1;  // 2 for a character outside the BMP
    char32_t code = 0;

    friend bool operator==(const THiddenCharacter&, const THiddenCharacter&) = default;
};

// Cheap enough for every line of a paste: no allocation.
bool HoldsHiddenCharacter(std::u16string_view line);

std::vector<THiddenCharacter> HiddenCharactersOf(std::u16string_view line);

// "holds U+202E RIGHT-TO-LEFT OVERRIDE"; distinct characters in the order they first come,
// the first few by name and "and N more"; empty for a line without any.
std::u16string HiddenCharactersText(std::u16string_view line);

// The text with each hidden character spelled out as "[U+202E]", so that a tooltip shows it
// as it is sent.
std::u16string WithHiddenCharactersShown(std::u16string_view text);

}  // namespace varnock
