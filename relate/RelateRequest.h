#pragma once

#include <string>
#include <string_view>

#include "PairList.h"

namespace varnock {

// Checked mode box: Relate.
enum class TRelateMode { Relate, Unrelate };

// The mode's name, as its button and the texts that name it say it: "Relate", "Unrelate".
constexpr std::u16string_view ModeName(TRelateMode mode) {
    return mode == TRelateMode::Relate ? u"Relate" : u"Unrelate";
}

// base + "/term/object/" + ("" | "un") + "relateObject.spg?termKey=" + key + "&objectKey=" + key,
// with both keys percent-encoded as UTF-8.
std::u16string BuildRelateUrl(std::u16string_view base, TRelateMode mode, const TRelatePair& pair);

// One statement that has the page's jQuery send a GET to the URL.
std::u16string BuildRelateScript(std::u16string_view url);

// Appends text as the inside of a double-quoted script string literal.
void AppendScriptStringContent(std::u16string& out, std::u16string_view text);

// Appends the UTF-8 bytes of text, every byte but RFC 3986's unreserved ones as %XX.
// A lone surrogate has no UTF-8 form and goes out as U+FFFD.
void AppendPercentEncoded(std::u16string& out, std::u16string_view text);

}  // namespace varnock
