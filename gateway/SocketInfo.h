#pragma once

#include <cstdint>

#ifdef _WIN32
using SockHandle = std::uintptr_t;  // SOCKET
constexpr SockHandle kInvalidSock = ~static_cast<SockHandle>(0);
#else
using SockHandle = int;
constexpr SockHandle kInvalidSock = -1;
#endif

// One socket with the address it talks to (or is bound to).
struct SocketInfo {
    SockHandle socket = kInvalidSock;
    char ip[32] = {};
    uint32_t port = 0;  // host order, 16 bits used
};
