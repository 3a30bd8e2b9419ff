#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnock::fuzz {

// A fuzz input as UTF-16 text. Byte 0xFF and the two bytes after it are one code unit (high
// byte first), so that any unit, a lone surrogate too, can be written; byte 0xFE ends a text
// where a target reads several; every other byte is the code unit of the same value. Plain
// ASCII seed files thus read as what they hold.
class TTextReader {
public:
    explicit TTextReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool AtEnd() const { return at_ == data_.size(); }
    std::uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
    // Up to the next 0xFE (which is skipped) or the end.
    std::u16string Text();
    // All that is left, 0xFE as U+00FE.
    std::u16string Rest();

private:
    std::u16string Read(bool stopAtBreak);

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// Code units as hex, for failure messages.
std::string Hex(std::u16string_view text);

// Prints what failed and aborts, which libFuzzer reports as a crash and saves the input.
void Require(bool holds, const char* what, std::u16string_view detail = {});

// The UTF-16 text of well-formed UTF-8; nothing for anything else (overlong forms, encoded
// surrogates, values past U+10FFFF, cut sequences, stray continuation bytes).
std::optional<std::u16string> DecodeUtf8(std::string_view bytes);

// The text with each unpaired surrogate replaced by U+FFFD.
std::u16string WithLoneSurrogatesReplaced(std::u16string_view text);

// The value of the double-quoted ECMAScript string literal that starts at `at`, and the
// position just after its closing quote; nothing when no well-formed literal starts there.
struct TScriptString {
    std::u16string value;
    std::size_t end = 0;
};
std::optional<TScriptString> ReadScriptString(std::u16string_view source, std::size_t at);

}  // namespace varnock::fuzz
