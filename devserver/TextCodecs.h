#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the server writes texts into its pages, its JSON and its headers, and makes its tokens.
namespace varnock::devserver {

// & < > " ' as character references.
std::string HtmlEscape(std::string_view text);

// A JSON string literal, quotes included: " \ and control characters escaped, UTF-8 kept,
// bytes that are not UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

// Equal texts, in a time that depends on the lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// RFC 4648 base64, with padding.
std::string Base64(std::string_view bytes);

// bytes random bytes from the kernel's cryptographic source (getrandom), as lowercase hex.
std::string RandomHex(std::size_t bytes);

}  // namespace varnock::devserver
