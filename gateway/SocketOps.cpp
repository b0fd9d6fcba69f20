/*
 * Wraps the Winsock or POSIX socket calls behind one set of functions working on SocketInfo. Every
 * socket is made nonblocking when created or accepted, and any wait is done with poll. Connect and
 * send-all wait in short slices up to a deadline and check an abort flag between slices, so a stop
 * can end them early. Recv and send-some return at once, telling "nothing now" apart from
 * "connection gone". Failures are logged and returned as nonzero or negative results; on Windows
 * sockStartup must succeed before any other call and sockCleanup comes after the last.
 */
#include "SocketOps.h"

#include "Logger.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_type = int;
using PollFd = WSAPOLLFD;
static int pollSockets(PollFd* fds, size_t count, int timeoutMs)
{
    return WSAPoll(fds, static_cast<ULONG>(count), timeoutMs);
}
#define SEND_FLAGS 0
#define ERR_WOULDBLOCK WSAEWOULDBLOCK
// A nonblocking connect on Windows reports WSAEWOULDBLOCK where POSIX gives EINPROGRESS, so both
// names map to it here.
#define ERR_INPROGRESS WSAEWOULDBLOCK
#define ERR_INTR WSAEINTR
#define ERR_TIMEDOUT WSAETIMEDOUT
#define ERR_CANCELED WSAECANCELLED
#define ERR_INVAL WSAEINVAL
#define ERR_CONNABORTED WSAECONNABORTED
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using socklen_type = socklen_t;
using PollFd = pollfd;
static int pollSockets(PollFd* fds, size_t count, int timeoutMs)
{
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
// MSG_NOSIGNAL keeps a send to a peer that has closed from raising SIGPIPE on POSIX; Windows
// raises no signal, so no flag is needed there.
#define SEND_FLAGS MSG_NOSIGNAL
#define ERR_WOULDBLOCK EWOULDBLOCK
#define ERR_INPROGRESS EINPROGRESS
#define ERR_INTR EINTR
#define ERR_TIMEDOUT ETIMEDOUT
#define ERR_CANCELED ECANCELED
#define ERR_INVAL EINVAL
#define ERR_CONNABORTED ECONNABORTED
#endif

namespace {

using Clock = std::chrono::steady_clock;

bool isWouldBlock(int err)
{
#ifdef _WIN32
    return err == WSAEWOULDBLOCK;
#else
    // A nonblocking POSIX socket may report either EWOULDBLOCK or EAGAIN when it has nothing to
    // do, so both count.
    return err == EWOULDBLOCK || err == EAGAIN;
#endif
}

void closeHandle(SockHandle handle)
{
#ifdef _WIN32
    ::closesocket(handle);
#else
    ::close(handle);
#endif
}

bool setNonBlocking(SockHandle handle)
{
#ifdef _WIN32
    u_long on = 1;
    return ::ioctlsocket(handle, FIONBIO, &on) == 0;
#else
    const int flags = ::fcntl(handle, F_GETFL, 0);
    // Reads the current flags first so that adding O_NONBLOCK keeps the others.
    return flags >= 0 && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

void setNoDelay(SockHandle handle)
{
    // TCP_NODELAY turns off Nagle's algorithm, so small writes go out at once instead of being
    // held back to be merged.
    int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

void clearInfo(SocketInfo& info)
{
    info.socket = kInvalidSock;
    std::memset(info.ip, 0, sizeof(info.ip));
    info.port = 0;
}

void copyIp(SocketInfo& info, const char* ip)
{
    std::memset(info.ip, 0, sizeof(info.ip));
    // A null ip leaves the field all zero; a longer string is cut to 31 characters plus the
    // terminating NUL.
    if (ip)
        std::snprintf(info.ip, sizeof(info.ip), "%s", ip);
}

// Waits for one socket; gives >0 ready, 0 time-out, <0 failure.
int waitOne(SockHandle handle, short events, int timeoutMs)
{
    PollFd fd{};
    fd.fd = handle;
    fd.events = events;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The time left is computed again each round, so a poll interrupted by a signal retries
        // only for what remains: with 500 ms asked and 200 ms gone, it polls again for 300. A
        // negative remainder becomes 0, one check that does not wait.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - Clock::now()).count());
        const int rc = pollSockets(&fd, 1, left < 0 ? 0 : left);
        if (rc < 0 && sockLastError() == ERR_INTR)
            continue;
        return rc;
    }
}

} // namespace

bool sockStartup()
{
#ifdef _WIN32
    WSADATA data;
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        std::printf("WSAStartup failed, err=%d!\n", rc);
        std::fflush(stdout);
        return false;
    }
#endif
    return true;
}

void sockCleanup()
{
#ifdef _WIN32
    ::WSACleanup();
#endif
}

int sockLastError()
{
#ifdef _WIN32
    return ::WSAGetLastError();
#else
    return errno;
#endif
}

int sockCreate(SocketInfo& info)
{
    // Cleared first, so a failed create leaves the invalid handle in info and a later sockClose
    // does nothing.
    clearInfo(info);
#ifdef _WIN32
    SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        return 1;
#else
    // SOCK_CLOEXEC keeps the socket from passing into a program started with exec.
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return 1;
#endif
    if (!setNonBlocking(handle)) {
        closeHandle(handle);
        return 1;
    }
    info.socket = static_cast<SockHandle>(handle);
    return 0;
}

bool sockIsValid(const SocketInfo& info)
{
    return info.socket != kInvalidSock;
}

int sockClose(SocketInfo& info)
{
    if (info.socket != kInvalidSock)
        closeHandle(info.socket);
    // Clearing after the close leaves the handle invalid, so a second sockClose does not close it
    // again.
    clearInfo(info);
    return 0;
}

void sockShutdown(const SocketInfo& info)
{
    // Ends both directions but keeps the handle open; it stays valid until sockClose.
    if (info.socket == kInvalidSock)
        return;
#ifdef _WIN32
    ::shutdown(info.socket, SD_BOTH);
#else
    ::shutdown(info.socket, SHUT_RDWR);
#endif
}

bool sockIsIpv4(const char* text)
{
    in_addr addr{};
    return text && ::inet_pton(AF_INET, text, &addr) == 1;
}

int sockConnect(SocketInfo& info, const char* ip, uint16_t port, int timeoutMs,
                const std::atomic<bool>* abort)
{
    // The address and port are recorded before any check, so a failed attempt still leaves them in
    // info.
    copyIp(info, ip);
    info.port = port;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Only an IPv4 literal is accepted; host names are not resolved.
    if (::inet_pton(AF_INET, info.ip, &addr.sin_addr) != 1) {
        LOG_ERROR("TCP connect failed, err=%d!\n", ERR_INVAL);
        return 1;
    }

    int err = 0;
    if (::connect(info.socket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        err = sockLastError();
        // An interrupted connect goes on in the background, so EINTR is waited for like a connect
        // still in progress.
        if (err == ERR_INPROGRESS || err == ERR_INTR || isWouldBlock(err)) {
            // Waited for in slices so that a stop can end an attempt against
            // a host that never answers.
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            // Stays the result if the deadline passes with no answer, and at once when timeoutMs
            // is 0 or less, as the loop then never runs.
            err = ERR_TIMEDOUT;
            while (Clock::now() < deadline) {
                if (abort && abort->load()) {
                    err = ERR_CANCELED;
                    break;
                }
                // Each slice waits at most kAbortCheckMs, so a set abort flag is noticed within
                // about that time.
                const int rc = waitOne(info.socket, POLLOUT, kAbortCheckMs);
                if (rc < 0) {
                    err = sockLastError();
                    break;
                }
                if (rc > 0) {
                    int soError = 0;
                    socklen_type len = sizeof(soError);
                    ::getsockopt(info.socket, SOL_SOCKET, SO_ERROR,
                                 reinterpret_cast<char*>(&soError), &len);
                    // Writability only says the attempt has ended; SO_ERROR gives its outcome, 0
                    // for a connection made.
                    err = soError;
                    break;
                }
            }
        }
    }
    if (err != 0) {
        LOG_ERROR("TCP connect failed, err=%d!\n", err);
        return 1;
    }
    // These options log their own failures but do not fail the connect.
    setNoDelay(info.socket);
    sockKeepAlive(info);
    sockUserTimeout(info);
    return 0;
}

int sockKeepAlive(SocketInfo& info)
{
    const unsigned idleMs = kKeepAliveIdleMs;
    const unsigned intervalMs = kKeepAliveIntervalMs;
    int on = 1;
    if (::setsockopt(info.socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
                     sizeof(on)) != 0) {
        LOG_ERROR("TCP enable keep alive failed, err=%d!\n", sockLastError());
        return 1;
    }
#ifdef _WIN32
    struct {
        u_long onoff;
        u_long keepalivetime;
        u_long keepaliveinterval;
    } values = {1, idleMs, intervalMs};
    DWORD returned = 0;
    // The Windows control takes the on switch, idle time and interval together in milliseconds; no
    // probe count is passed.
    if (::WSAIoctl(info.socket, 0x98000004 /* SIO_KEEPALIVE_VALS */, &values, sizeof(values),
                   nullptr, 0, &returned, nullptr, nullptr) != 0) {
        LOG_ERROR("TCP set heartbeat failed, err=%d!\n", sockLastError());
        return 1;
    }
#else
    // Linux takes keep-alive times in whole seconds, so the milliseconds are divided and any part
    // below a second is lost.
    const int idle = static_cast<int>(idleMs / 1000);
    const int interval = static_cast<int>(intervalMs / 1000);
    const int probes = static_cast<int>(kKeepAliveProbes);
    if (::setsockopt(info.socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
        ::setsockopt(info.socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
        ::setsockopt(info.socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0) {
        LOG_ERROR("TCP set heartbeat failed, err=%d!\n", sockLastError());
        return 1;
    }
#endif
    // Logs the idle time plus ten intervals, in seconds.
    LOG_INFO("TCP set heartbeat %ds. \n", static_cast<int>(idleMs / 1000 + (intervalMs / 1000) * 10));
    return 0;
}

int sockUserTimeout(SocketInfo& info)
{
#ifdef _WIN32
    // The longest TCP retransmits unacknowledged data before it gives the
    // connection up, in whole seconds (socket option 5 at the TCP level).
    const int maxRetransmitOption = 5;
    // Windows takes this limit in whole seconds while TCP_USER_TIMEOUT takes milliseconds, so the
    // same constant is divided only here.
    const DWORD limit = kDeadPeerMs / 1000;
    const int rc = ::setsockopt(info.socket, IPPROTO_TCP, maxRetransmitOption,
                                reinterpret_cast<const char*>(&limit), sizeof(limit));
#else
    const unsigned limit = kDeadPeerMs;
    const int rc = ::setsockopt(info.socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof(limit));
#endif
    if (rc != 0) {
        LOG_ERROR("TCP set user timeout failed, err=%d!\n", sockLastError());
        return 1;
    }
    return 0;
}

int sockBind(SocketInfo& info, uint16_t port, const char* ip)
{
    info.port = port;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // A null or empty ip binds to every local address; anything else must be an IPv4 literal.
    if (ip && *ip && ::inet_pton(AF_INET, ip, &addr.sin_addr) != 1) {
        LOG_ERROR("Socket bind failed, err=%d!\n", ERR_INVAL);
        return 1;
    }
#ifndef _WIN32
    // A restarted server must not wait for the old connections' TIME_WAIT.
    int on = 1;
    ::setsockopt(info.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
    if (::bind(info.socket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        LOG_ERROR("Socket bind failed, err=%d!\n", sockLastError());
        return 1;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    copyIp(info, text);
    return 0;
}

int sockListen(SocketInfo& info, int backlog)
{
    if (::listen(info.socket, backlog) != 0) {
        LOG_ERROR("TCP listen failed, err=%d!\n", sockLastError());
        return 1;
    }
    return 0;
}

AcceptResult sockAccept(SocketInfo& listener, SocketInfo& accepted)
{
    sockaddr_in addr{};
    socklen_type len = sizeof(addr);
    for (;;) {
#ifdef _WIN32
        SOCKET handle = ::accept(listener.socket, reinterpret_cast<sockaddr*>(&addr), &len);
        const bool failed = handle == INVALID_SOCKET;
#else
        // accept4 gives the new socket nonblocking and close-on-exec in one call; setNonBlocking
        // below is applied on both platforms.
        int handle = ::accept4(listener.socket, reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        const bool failed = handle < 0;
#endif
        if (failed) {
            const int err = sockLastError();
            if (err == ERR_INTR)
                continue;
            // NoneWaiting means the nonblocking listener had no connection queued; any other error
            // is Failed.
            return isWouldBlock(err) ? AcceptResult::NoneWaiting : AcceptResult::Failed;
        }
        if (!setNonBlocking(handle)) {
            closeHandle(handle);
            return AcceptResult::Failed;
        }
        setNoDelay(handle);
        clearInfo(accepted);
        // A peer gone without a close is dropped once what is sent to it stays
        // unacknowledged; a silent one is kept (no keep-alive on this side).
        accepted.socket = static_cast<SockHandle>(handle);
        sockUserTimeout(accepted);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
        copyIp(accepted, text);
        // Converted to host order, as SocketInfo keeps it.
        accepted.port = ntohs(addr.sin_port);
        return AcceptResult::Accepted;
    }
}

// Returns the byte count received, 0 when nothing is there yet, or -1 when the peer closed or the
// socket failed; an aborted connection gives -1 without a log line.
int sockRecv(SocketInfo& info, char* buffer, int size)
{
    for (;;) {
        const auto n = ::recv(info.socket, buffer, size, 0);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return -1;
        const int err = sockLastError();
        if (err == ERR_INTR)
            continue;
        if (isWouldBlock(err))
            return 0;
        if (err != ERR_CONNABORTED)
            LOG_ERROR("TCP recv failed, err=%d!\n", err);
        return -1;
    }
}

// Sends what the socket takes without waiting: the count sent, which may be less than len or 0 if
// the send buffer was already full, or -1 only when nothing went out and the socket failed.
int sockSendSome(SocketInfo& info, const char* data, int len)
{
    int sent = 0;
    while (sent < len) {
        const auto n = ::send(info.socket, data + sent, len - sent, SEND_FLAGS);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        const int err = sockLastError();
        if (n < 0 && err == ERR_INTR)
            continue;
        if (n < 0 && isWouldBlock(err))
            return sent;
        // A failure after some bytes went out reports those bytes rather than -1.
        return sent > 0 ? sent : -1;
    }
    return sent;
}

// Returns the bytes sent; fewer than len means the deadline passed, the abort flag was set, or the
// socket or poll failed. For 1300 bytes where the first send takes 1000, it waits for writability
// and then sends the other 300.
int sockSendAll(SocketInfo& info, const char* data, int len, int timeoutMs, const std::atomic<bool>* abort)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < len) {
        const int n = sockSendSome(info, data + sent, len - sent);
        if (n < 0)
            break;
        sent += n;
        if (sent == len)
            break;
        // Waited for in slices, so that a stop need not wait for a peer that
        // has stopped reading.
        int rc = 0;
        // Leaves with rc above 0 when writable, so the outer loop sends again; below 0 on a poll
        // failure; and still 0 on abort or deadline, which ends the outer loop too.
        while (rc == 0 && !(abort && abort->load())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now()).count();
            if (left <= 0)
                break;
            rc = waitOne(info.socket, POLLOUT, static_cast<int>(left < kAbortCheckMs ? left : kAbortCheckMs));
        }
        if (rc <= 0)
            break;
    }
    return sent;
}

int sockPoll(std::vector<SockPollEntry>& entries, bool forWrite, int timeoutMs)
{
    // The poll array runs parallel to entries, so index i of each names the same socket; every
    // ready flag is cleared first.
    std::vector<PollFd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = forWrite ? POLLOUT : POLLIN;
        fds[i].revents = 0;
        entries[i].ready = false;
    }
    int rc;
    for (;;) {
        rc = pollSockets(fds.data(), fds.size(), timeoutMs);
        if (rc < 0 && sockLastError() == ERR_INTR)
            continue;
        break;
    }
    if (rc < 0) {
        LOG_ERROR("Socket select error, err=%d\n", sockLastError());
        // On failure every entry keeps ready false and the negative result is passed back.
        return rc;
    }
    int ready = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A hang-up or an error is "ready" too: the next recv or send reports it.
        if (fds[i].revents != 0) {
            entries[i].ready = true;
            ++ready;
        }
    }
    // Gives the number of entries marked ready, 0 when the time ran out.
    return ready;
}
