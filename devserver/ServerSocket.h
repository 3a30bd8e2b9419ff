#pragma once

#include <httplib.h>

#include <string>

// The server's socket: where it listens, and how one of its connections is cut.
namespace varnock::devserver {

// Connections the kernel queues before they are accepted (httplib's is 5): many clients may
// connect at once.
constexpr int kListenBacklog = 128;

// Where a server listens, or why it could not.
struct TBinding {
    int port = 0;
    std::string error;  // empty when bound
};

// Binds server to host and port (0 picks a free one) with SO_REUSEADDR only: httplib's default
// SO_REUSEPORT lets a second server share a busy port. Listens with kListenBacklog.
TBinding Bind(httplib::Server& server, const std::string& host, int port);

// Closes req's connection now with nothing sent: httplib's descriptor becomes /dev/null, so
// that the answer it still writes goes nowhere and its next read ends the connection. False
// when the connection was not found.
bool CutConnection(const httplib::Request& req);

}  // namespace varnock::devserver
