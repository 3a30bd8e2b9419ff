#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace varnock::devserver::test {

// A client for one local server; targets go out byte for byte (no encoding by httplib).
inline httplib::Client LocalClient(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    client.set_write_timeout(10);
    return client;
}

// "NAME=VALUE" of a Set-Cookie header, without the attributes.
inline std::string CookiePair(const std::string& setCookie) {
    return setCookie.substr(0, setCookie.find(';'));
}

// Logs in through the form and returns the "OSTRANE_SESSION=..." pair, or "" on failure.
inline std::string LogIn(httplib::Client& client, const std::string& user,
                         const std::string& password) {
    const httplib::Params form{{"username", user}, {"password", password}};
    const httplib::Result res = client.Post("/login", form);
    if (!res) {
        ADD_FAILURE() << "POST /login failed: " << httplib::to_string(res.error());
        return "";
    }
    if (res->status != 303) return "";
    return CookiePair(res->get_header_value("Set-Cookie"));
}

inline httplib::Headers WithCookie(const std::string& cookie) {
    return {{"Cookie", cookie}};
}

}  // namespace varnock::devserver::test
