#pragma once

#include "SocketInfo.h"

#include <atomic>
#include <cstdint>
#include <vector>

// A thin layer over the system's sockets (POSIX or Winsock 2). Every socket it
// hands out is non-blocking: the services wait in sockPoll, with a time limit,
// so no thread can hang on a peer and stop() can always join.

// Keep-alive probes a connection silent this long, then once an interval;
// ten unanswered probes end it (ten is also the fixed count on Windows).
constexpr unsigned kKeepAliveIdleMs = 10000;
constexpr unsigned kKeepAliveIntervalMs = 1000;
constexpr unsigned kKeepAliveProbes = 10;
// The longest a peer that vanished without a close goes unnoticed: a silent
// connection by its keep-alive, one whose sent data stay unacknowledged (no
// keep-alive runs then) by the user time-out.
constexpr unsigned kDeadPeerMs = kKeepAliveIdleMs + kKeepAliveProbes * kKeepAliveIntervalMs;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 2000;
// How often a wait on a socket looks at its abort flag: a stop never waits
// longer than this for a connect or a send to give up.
constexpr int kAbortCheckMs = 10;

struct SockPollEntry {
    SockHandle socket = kInvalidSock;
    bool ready = false;
};

bool sockStartup();
void sockCleanup();
int sockLastError();

int sockCreate(SocketInfo& info);
bool sockIsValid(const SocketInfo& info);
int sockClose(SocketInfo& info);
// Wakes a thread that waits on the socket without releasing the handle.
void sockShutdown(const SocketInfo& info);

bool sockIsIpv4(const char* text);

// Blocks at most timeoutMs; gives up early when *abort becomes true.
int sockConnect(SocketInfo& info, const char* ip, uint16_t port,
                int timeoutMs = kConnectTimeoutMs, const std::atomic<bool>* abort = nullptr);
int sockKeepAlive(SocketInfo& info);
// Ends the connection once sent data stay unacknowledged for kDeadPeerMs.
int sockUserTimeout(SocketInfo& info);
int sockBind(SocketInfo& info, uint16_t port, const char* ip);
int sockListen(SocketInfo& info, int backlog);

enum class AcceptResult { Accepted, NoneWaiting, Failed };
AcceptResult sockAccept(SocketInfo& listener, SocketInfo& accepted);

// > 0: bytes received; 0: nothing to read right now; -1: closed or failed.
int sockRecv(SocketInfo& info, char* buffer, int size);
// Sends what the socket takes now: bytes sent (maybe 0), or -1 on failure.
int sockSendSome(SocketInfo& info, const char* data, int len);
// Sends everything unless the peer takes nothing for timeoutMs or fails, or
// *abort becomes true; gives the number of bytes that went out.
int sockSendAll(SocketInfo& info, const char* data, int len, int timeoutMs = kSendTimeoutMs,
                const std::atomic<bool>* abort = nullptr);

// Waits until a socket can be read (or written); marks the ready entries.
// Gives the number ready, 0 on time-out, below 0 on failure (logged).
int sockPoll(std::vector<SockPollEntry>& entries, bool forWrite, int timeoutMs);
