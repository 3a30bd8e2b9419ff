// BuildRelateUrl: the fixed parts around two keys written in unreserved ASCII and %XX only,
// each of which decodes to the UTF-8 of its key (a lone surrogate as U+FFFD).
#include "FuzzTargets.h"
#include "FuzzText.h"
#include "RelateRequest.h"

namespace {

using varnock::fuzz::Require;

bool IsUnreserved(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int UpperHexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

void CheckEncodedKey(std::u16string_view encoded, std::u16string_view key) {
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i];
        if (IsUnreserved(c)) {
            bytes += char(c);
            continue;
        }
        Require(c == u'%' && encoded.size() - i >= 3 && UpperHexValue(encoded[i + 1]) >= 0 &&
                    UpperHexValue(encoded[i + 2]) >= 0,
                "a key is written in unreserved ASCII and %XX only", encoded);
        const auto byte = char(UpperHexValue(encoded[i + 1]) * 16 + UpperHexValue(encoded[i + 2]));
        Require(!IsUnreserved(static_cast<unsigned char>(byte)),
                "an unreserved character is written as itself", encoded);
        bytes += byte;
        i += 2;
    }
    const auto decoded = varnock::fuzz::DecodeUtf8(bytes);
    Require(decoded.has_value(), "a key's bytes are well-formed UTF-8", encoded);
    Require(*decoded == varnock::fuzz::WithLoneSurrogatesReplaced(key),
            "a key decodes to itself, lone surrogates as U+FFFD", *decoded);
}

}  // namespace

// Input: one byte whose low bit picks the mode ("R" Relate, "U" Unrelate), then the base, the
// term key and the object key, divided by 0xFE.
void FuzzRelateUrl(std::span<const std::uint8_t> data) {
    varnock::fuzz::TTextReader reader(data);
    const auto mode =
        reader.Byte() & 1 ? varnock::TRelateMode::Unrelate : varnock::TRelateMode::Relate;
    const std::u16string base = reader.Text();
    varnock::TRelatePair pair;
    pair.termKey = reader.Text();
    pair.objectKey = reader.Rest();

    const std::u16string url = varnock::BuildRelateUrl(base, mode, pair);

    const std::u16string head = base + u"/term/object/" +
                                (mode == varnock::TRelateMode::Unrelate ? u"un" : u"") +
                                u"relateObject.spg?termKey=";
    Require(url.starts_with(head), "the URL starts with the base and the fixed path", url);
    const std::u16string_view query = std::u16string_view(url).substr(head.size());
    // Encoded keys hold no "&", so the first one starts the object key's part.
    constexpr std::u16string_view kObjectKey = u"&objectKey=";
    const std::size_t split = query.find(kObjectKey);
    Require(split != query.npos, "the URL holds \"&objectKey=\"", url);
    CheckEncodedKey(query.substr(0, split), pair.termKey);
    CheckEncodedKey(query.substr(split + kObjectKey.size()), pair.objectKey);
}
