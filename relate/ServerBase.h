#pragma once

#include <string>
#include <string_view>

#include "RelateRequest.h"

namespace varnock {

// The typed address cut after its first "/" at position 9 (counted from 1) or later, which
// keeps the scheme, host and port of an http(s) address; the whole text plus "/" otherwise.
std::u16string ServerBaseFromAddress(std::u16string_view address);

// The server base GO leaves in the address box. Typed without "://", an address means
// whatever the browser made of it, so an http(s) address the browser made is cut instead of
// the typed text, which would put the host into every request's path. loaded: the address
// the browser was given for the typed one. A user name and password in it are left out: the
// box shows them to anyone who looks, and the pane keeps the login it made with them.
std::u16string ServerBaseAfterGo(std::u16string_view typed, std::u16string_view loaded);

// Whether GO may open the address as the browser reads it: http and https only, whatever the
// case of the scheme. Nothing else is an Ostrane server, and a script or local file in the
// pane would run the list's requests under its own origin.
bool IsWebAddress(std::u16string_view loaded);

// Whether GO may open the address as the browser reads it: a web address, or a local file,
// or nothing (an empty box). Any other scheme (ftp, javascript, data) is no server's page.
bool GoMayOpen(std::u16string_view loaded);

// The host of a page as its texts name it: with ":port" unless the port is the scheme's own.
// port: -1 when the address gives none. IPv6 hosts in brackets, as in an address.
std::u16string PageHostText(std::u16string_view scheme, std::u16string_view host, int port);

// Why a run does not start on a page of another origin than the base's. pageHost as
// PageHostText gives it; the mode names the button the user is to press again.
std::u16string ElsewherePageText(std::u16string_view pageHost, std::u16string_view base,
                                 TRelateMode mode);

// Why a run does not start on a page without jQuery, whose requests it sends.
std::u16string NoJqueryPageText(TRelateMode mode);

}  // namespace varnock
