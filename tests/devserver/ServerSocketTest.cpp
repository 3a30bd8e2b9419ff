// The server's socket: its port and its backlog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OstraneServer.h"
#include "RunningServer.h"
#include "TestHttp.h"

namespace varnock::devserver {
namespace {

using test::LocalClient;
using test::LogIn;
using test::WithCookie;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ServerSocket, AnotherServerCannotTakeABusyPort) {
    httplib::Server first;
    const TBinding bound = Bind(first, "127.0.0.1", 0);
    ASSERT_EQ(bound.error, "");
    httplib::Server second;
    const TBinding refused = Bind(second, "127.0.0.1", bound.port);
    EXPECT_EQ(refused.port, 0);
    EXPECT_EQ(refused.error, "port " + std::to_string(bound.port) + " is already in use");
    // Other failures say what they are.
    httplib::Server third;
    EXPECT_THAT(Bind(third, "192.0.2.1", 0).error, HasSubstr("cannot listen on 192.0.2.1"));
}

TEST(ServerSocket, BacklogHoldsManyClientsConnectingAtOnce) {
    // Bound and listening, but nothing accepts yet: the kernel's queue holds every client.
    httplib::Server server;
    const TBinding bound = Bind(server, "127.0.0.1", 0);
    ASSERT_EQ(bound.error, "");
    constexpr int kClients = 100;
    static_assert(kClients < kListenBacklog);
    std::vector<int> sockets;
    for (int i = 0; i < kClients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(bound.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // A client whose SYN was dropped for a full queue tries again only after a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int connected = 0;
    for (const int fd : sockets) {
        pollfd pfd{fd, POLLOUT, 0};
        int error = -1;
        socklen_t size = sizeof error;
        if (poll(&pfd, 1, 0) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0) {
            ++connected;
        }
        close(fd);
    }
    EXPECT_EQ(connected, kClients);
}

}  // namespace
}  // namespace varnock::devserver
