/*
 * Runs a TCP server. start binds and listens, then one thread accepts peers into m_clientList and
 * another polls all of them and passes what they send to deliver under an "ip:port" key.
 * m_clientLock guards the list, and every removal goes through dropClientLocked, which closes the
 * socket and reports peerClosed. send writes one buffer to every peer side by side under a shared
 * deadline and drops any peer that fails. stop sets the flag, shuts every socket down to wake both
 * threads, joins them and then closes what remains.
 */
#include "TcpServer.h"

#include "Logger.h"
#include "SocketOps.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Per ready peer and pass, so that one busy peer cannot starve the others.
constexpr int kReadsPerPass = 16;

void formatKey(char (&key)[64], const SocketInfo& info)
{
    std::snprintf(key, sizeof(key), "%s:%d", info.ip, static_cast<int>(info.port));
}

} // namespace

TcpServer::TcpServer(uint16_t localPort, int backlog) : m_localPort(localPort), m_backlog(backlog) {}

TcpServer::~TcpServer()
{
    stop();
}

bool TcpServer::start()
{
    stop();
    if (sockCreate(m_listener) != 0) {
        LOG_ERROR("Init socket failed!\n");
        return false;
    }
    // On a bind or listen failure, the created listener stays open until the next start or stop
    // closes it.
    if (sockBind(m_listener, m_localPort, nullptr) != 0)
        return false;
    if (sockListen(m_listener, m_backlog) != 0)
        return false;
    m_stopFlag = false;
    m_acceptThread = std::thread(&TcpServer::acceptLoop, this);
    m_recvThread = std::thread(&TcpServer::recvLoop, this);
    LOG_INFO("Tcp server %s:%d started.\n", m_listener.ip, static_cast<int>(m_listener.port));
    return true;
}

bool TcpServer::stop()
{
    m_stopFlag = true;
    sockShutdown(m_listener);
    {
        std::lock_guard<std::recursive_mutex> hold(m_clientLock);
        for (const SocketInfo& client : m_clientList)
            sockShutdown(client);
    }
    // Joined before the clients are closed: a peer accepted while stopping is
    // then either in the list (closed below) or closed by the accept thread.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_recvThread.joinable())
        m_recvThread.join();
    {
        std::lock_guard<std::recursive_mutex> hold(m_clientLock);
        // Peers are dropped from the back, so each erase moves nothing and the remaining indices
        // stay valid.
        while (!m_clientList.empty())
            dropClientLocked(m_clientList.size() - 1);
    }
    if (sockIsValid(m_listener))
        sockClose(m_listener);
    return true;
}

void TcpServer::dropClientLocked(size_t index)
{
    char key[64];
    // The key is formatted before the close and erase, because the element is gone afterwards;
    // peerClosed runs last, still under the caller's lock.
    formatKey(key, m_clientList[index]);
    sockClose(m_clientList[index]);
    m_clientList.erase(m_clientList.begin() + static_cast<std::ptrdiff_t>(index));
    peerClosed(key);
}

void TcpServer::acceptLoop()
{
    while (!m_stopFlag) {
        std::vector<SockPollEntry> wait{{m_listener.socket, false}};
        if (sockPoll(wait, false, 100) <= 0)
            continue;
        // Accepting repeats until NoneWaiting, so a burst of connections is taken in one wake.
        for (;;) {
            SocketInfo client;
            const AcceptResult result = sockAccept(m_listener, client);
            if (result == AcceptResult::NoneWaiting)
                break;
            if (result == AcceptResult::Failed) {
                // After a failure, the thread sleeps 10 ms and returns to polling, so a lasting
                // error does not spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            }
            std::lock_guard<std::recursive_mutex> hold(m_clientLock);
            if (m_stopFlag) {
                sockClose(client);
                break;
            }
            m_clientList.push_back(client);
            LOG_INFO("Client %s:%d connected.\n", client.ip, static_cast<int>(client.port));
        }
    }
}

void TcpServer::recvLoop()
{
    std::vector<SockPollEntry> entries;
    while (!m_stopFlag) {
        // The sockets are copied under the lock and polled without it, so accept and send are not
        // held up for the poll.
        entries.clear();
        {
            std::lock_guard<std::recursive_mutex> hold(m_clientLock);
            for (const SocketInfo& client : m_clientList)
                entries.push_back({client.socket, false});
        }
        if (entries.empty()) {
            // With no peers, the thread sleeps 5 ms and then takes a fresh snapshot.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int ready = sockPoll(entries, false, 10);
        if (ready < 0) {
            // After a poll failure, the thread backs off for up to one second in 10 ms steps that
            // watch the flag.
            for (int waited = 0; waited < 1000 && !m_stopFlag; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (const SockPollEntry& entry : entries) {
            if (entry.ready && !m_stopFlag)
                readClient(entry.socket);
        }
    }
}

// The peer is looked up by handle, because the list may have changed since the snapshot; a peer
// removed meanwhile is skipped. deliver runs under the lock, which is why that lock is recursive.
void TcpServer::readClient(SockHandle socket)
{
    uint8_t buffer[1024];
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    size_t index = 0;
    while (index < m_clientList.size() && m_clientList[index].socket != socket)
        ++index;
    if (index == m_clientList.size())
        return;
    SocketInfo& client = m_clientList[index];
    char key[64];
    formatKey(key, client);
    // Each pass reads at most 16 × 1024 bytes per peer.
    for (int reads = 0; reads < kReadsPerPass; ++reads) {
        const int n = sockRecv(client, reinterpret_cast<char*>(buffer), sizeof(buffer));
        if (n == 0)
            return;
        if (n < 0) {
            LOG_INFO("%s:%d disconnected.\n", client.ip, static_cast<int>(client.port));
            // After the drop, client refers to an erased element, so the function returns at once.
            dropClientLocked(index);
            return;
        }
        LOG_INFO("TCP recv %d bytes from %s:%d.\n", n, client.ip, static_cast<int>(client.port));
        deliver(key, buffer, n);
    }
}

bool TcpServer::send(const uint8_t* data, int32_t len)
{
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    // The result is false only when there are no peers or len is negative; it is true even if some
    // peers were dropped.
    if (m_clientList.empty() || len < 0)
        return false;
    LOG_INFO("TCP send %d bytes to %d clients ...\n", len, static_cast<int>(m_clientList.size()));

    // All peers are served side by side under one deadline, so a peer that
    // stops reading costs the others at most that long, once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    std::vector<int> sent(m_clientList.size(), 0);
    std::vector<bool> failed(m_clientList.size(), false);
    // Example: two peers and len 3000. On the first pass, A takes all 3000 and B takes 1000, so
    // only B is polled for writing; on the next pass B gets the remaining 2000.
    for (;;) {
        std::vector<SockPollEntry> waiting;
        std::vector<size_t> waitingIndex;
        for (size_t i = 0; i < m_clientList.size(); ++i) {
            if (failed[i] || sent[i] == len)
                continue;
            const int n = sockSendSome(m_clientList[i], reinterpret_cast<const char*>(data) + sent[i],
                                       len - sent[i]);
            if (n < 0) {
                failed[i] = true;
                continue;
            }
            sent[i] += n;
            if (sent[i] < len) {
                waiting.push_back({m_clientList[i].socket, false});
                waitingIndex.push_back(i);
            }
        }
        if (waiting.empty())
            break;
        // In slices: a stop sets the flag and then waits for the client lock held here.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // On a timeout, a stop or a poll error, every peer still waiting is marked failed.
        if (left <= 0 || m_stopFlag ||
            sockPoll(waiting, true, static_cast<int>(left < kAbortCheckMs ? left : kAbortCheckMs)) < 0) {
            for (size_t i : waitingIndex)
                failed[i] = true;
            break;
        }
    }

    // A peer whose send failed is dropped: part of a frame may have gone out
    // and its stream could not be realigned.
    for (size_t i = m_clientList.size(); i-- > 0;) {
        if (!failed[i])
            continue;
        SocketInfo& client = m_clientList[i];
        LOG_ERROR("TCP send to %s:%d failed!\n", client.ip, static_cast<int>(client.port));
        LOG_INFO("%s:%d disconnected.\n", client.ip, static_cast<int>(client.port));
        dropClientLocked(i);
    }
    return true;
}

// Peers are matched by handle; the result is false when the handle is not listed.
bool TcpServer::removeClient(SockHandle socket)
{
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    for (size_t i = 0; i < m_clientList.size(); ++i) {
        if (m_clientList[i].socket == socket) {
            LOG_INFO("Remove client %s:%d.\n", m_clientList[i].ip, static_cast<int>(m_clientList[i].port));
            dropClientLocked(i);
            return true;
        }
    }
    return false;
}

// The entry is copied out under the lock; the same index can name a different peer once others are
// dropped.
bool TcpServer::clientAt(size_t index, SocketInfo& out)
{
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    if (index >= m_clientList.size())
        return false;
    out = m_clientList[index];
    return true;
}

std::vector<SocketInfo> TcpServer::clients()
{
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    // The caller gets a copy taken under the lock, which later changes do not affect.
    return m_clientList;
}

size_t TcpServer::clientCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_clientLock);
    return m_clientList.size();
}
