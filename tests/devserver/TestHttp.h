#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>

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

struct TRawResponse {
    int status = 0;
    std::string headers;  // as received, lower-cased
    std::string body;
};

// One TCP connection to a local server, for what httplib::Client hides: which connection
// carries which request. Reads answers with a Content-Length only.
class TRawConnection {
public:
    explicit TRawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TRawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    TRawConnection(const TRawConnection&) = delete;
    TRawConnection& operator=(const TRawConnection&) = delete;

    bool Connected() const { return connected_; }

    // Sends a request and reads its answer; nullopt when the connection ends first.
    std::optional<TRawResponse> Exchange(const std::string& request) {
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return std::nullopt;
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Receive()) return std::nullopt;
        }
        TRawResponse response;
        response.headers = buffer_.substr(0, headerEnd + 2);
        for (char& c : response.headers) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (response.headers.rfind("http/1.1 ", 0) != 0) return std::nullopt;
        response.status = std::atoi(response.headers.c_str() + 9);
        const std::size_t length = response.headers.find("\r\ncontent-length: ");
        const std::size_t bodySize =
            length == std::string::npos ? 0 : std::stoul(response.headers.substr(length + 18));
        while (buffer_.size() < headerEnd + 4 + bodySize) {
            if (!Receive()) return std::nullopt;
        }
        response.body = buffer_.substr(headerEnd + 4, bodySize);
        buffer_.erase(0, headerEnd + 4 + bodySize);
        return response;
    }

    // Sends a request and reads until the server closes the connection: all that came before,
    // or nullopt when it did not close in time.
    std::optional<std::string> ExchangeUntilClosed(const std::string& request) {
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return std::nullopt;
        for (;;) {
            char chunk[4096];
            const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got == 0) return std::exchange(buffer_, {});
            if (got < 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(got));
        }
    }

    // The server has closed its end (checked without waiting).
    bool ClosedByServer() {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) return false;
        char byte;
        return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

private:
    bool Receive() {
        char chunk[4096];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer_.append(chunk, std::size_t(got));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

}  // namespace varnock::devserver::test
