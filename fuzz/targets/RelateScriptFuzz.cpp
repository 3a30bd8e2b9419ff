// BuildRelateScript: exactly `$.ajax({url: "…"});`, whose string literal, read as a script
// engine reads it, gives the URL back.
#include "FuzzTargets.h"
#include "FuzzText.h"
#include "RelateRequest.h"

namespace {

using varnock::fuzz::Require;

bool MustBeEscaped(char16_t c) {
    return c < 0x20 || c == u'\u2028' || c == u'\u2029';
}

}  // namespace

// Input: any text as the URL; the base makes any text a possible URL.
void FuzzRelateScript(std::span<const std::uint8_t> data) {
    const std::u16string url = varnock::fuzz::TTextReader(data).Rest();
    const std::u16string script = varnock::BuildRelateScript(url);

    constexpr std::u16string_view kHead = u"$.ajax({url: ";
    constexpr std::u16string_view kTail = u"});";
    Require(script.starts_with(kHead), "the statement starts with the call", script);
    const auto literal = varnock::fuzz::ReadScriptString(script, kHead.size());
    Require(literal.has_value(), "a well-formed string literal follows", script);
    Require(literal->value == url, "the literal gives the URL back", literal->value);
    Require(std::u16string_view(script).substr(literal->end) == kTail,
            "the statement ends right after the literal", script);
    for (std::size_t i = kHead.size(); i < literal->end; ++i)
        Require(!MustBeEscaped(script[i]), "controls and line terminators are escaped", script);
}
