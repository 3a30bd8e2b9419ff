#include "ServerSocket.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace varnock::devserver {

namespace {

void ReuseAddressOnly(socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why host and port cannot be bound, found by trying the same bind.
std::string BindFailure(const std::string& host, int port, bool& inUse) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return gai_strerror(rc);
    }
    int error = 0;
    for (const addrinfo* a = found; a && error != EADDRINUSE; a = a->ai_next) {
        const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) {
            error = errno;
            continue;
        }
        ReuseAddressOnly(sock);
        error = bind(sock, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        close(sock);
    }
    freeaddrinfo(found);
    inUse = error == EADDRINUSE;
    return error ? std::strerror(error) : "unknown error";
}

// Host and port of a socket address, as httplib writes them into a request.
std::pair<std::string, int> HostAndPort(const sockaddr_storage& address, socklen_t size) {
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, nullptr,
                    0, NI_NUMERICHOST) != 0)
        return {"", -1};
    const in_port_t port = address.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                               : reinterpret_cast<const sockaddr_in&>(address).sin_port;
    return {host, ntohs(port)};
}

// The socket of req's connection: the one of this process with req's two ends, since httplib
// does not hand it to handlers. -1 when none is.
int ConnectionOf(const httplib::Request& req) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    const std::pair<std::string, int> local(req.local_addr, req.local_port);
    const std::pair<std::string, int> remote(req.remote_addr, req.remote_port);
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        struct stat info = {};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            HostAndPort(address, size) != local)
            continue;
        size = sizeof address;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            HostAndPort(address, size) != remote)
            continue;
        found = int(fd);
        break;
    }
    closedir(fds);
    return found;
}

}  // namespace

bool CutConnection(const httplib::Request& req) {
    const int connection = ConnectionOf(req);
    if (connection < 0) return false;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    const bool cut = dup3(null, connection, O_CLOEXEC) >= 0;
    close(null);
    return cut;
}

TBinding Bind(httplib::Server& server, const std::string& host, int port) {
    // httplib tries each address of host, each on a new socket: the last one bound is it.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        ReuseAddressOnly(sock);
        listening = sock;
    });
    const bool bound =
        port == 0 ? (port = server.bind_to_any_port(host)) > 0 : server.bind_to_port(host, port);
    server.set_socket_options(ReuseAddressOnly);
    const std::string where = "cannot listen on " + host + " port " + std::to_string(port);
    if (!bound) {
        bool inUse = false;
        const std::string why = BindFailure(host, port, inUse);
        if (inUse) return {0, "port " + std::to_string(port) + " is already in use"};
        return {0, where + ": " + why};
    }
    // httplib listens with a backlog of 5; on Linux, listening again sets a new one.
    if (listen(listening, kListenBacklog) != 0) return {0, where + ": " + std::strerror(errno)};
    return {port, ""};
}

}  // namespace varnock::devserver
