// A loopback port that refuses every connection, for programs that point the
// player at servers it must not reach. Header-only: the tests and the benches
// use it.
#pragma once
#include <winsock2.h>

namespace testsupport {

// The port stays bound, never listening, for the whole program: a port handed
// back at once could be taken by any server started later, a test's own or
// another job's, and the "refusing" address would answer. 1 when no port
// could be bound.
inline int RefusingLoopbackPort() {
    static const int port = [] {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 1;
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}

}  // namespace testsupport
