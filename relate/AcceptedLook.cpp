/*
 * Keeps the body of the first accepted answer and words a doubt about a later one that lacks JSON
 * where the first had it.
 */
#include "AcceptedLook.h"

#include "TextParts.h"

namespace varnock {

std::optional<std::u16string> TAcceptedLook::Doubt(const TAnswer& answer) const {
    if (!first_ || !first_->json || answer.body.json) return std::nullopt;
    // Status 200 with text "OK" and type text/html gives "200 OK: an HTML page where the server
    // answers JSON".
    std::u16string reason = Number(TLineCount(answer.status));
    if (!answer.statusText.empty()) reason += u' ' + answer.statusText;
    const std::u16string& type = answer.body.contentType;
    const std::u16string what = type.find(u"html") != std::u16string::npos
                                    ? std::u16string(u"an HTML page")
                                : type.empty() ? std::u16string(u"an answer without JSON")
                                               : u"an answer of " + Shortened(type);
    return reason + u": " + what + u" where the server answers JSON";
}

void TAcceptedLook::Learn(const TAnswer& answer) {
    if (!first_) first_ = answer.body;
}

}  // namespace varnock
