/*
 * Runs a TCP client that connects to one destination, hands each received chunk to deliver under
 * an "ip:port" key and, when the connection fails, reports peerClosed and reconnects until
 * stopped. connect creates and connects a socket, publishes it under m_sockLock and starts the
 * receive thread. send writes whole buffers under the same lock. stopThread sets m_stopFlag, shuts
 * the socket down to wake the thread, joins it and only then closes the socket. Reconnection
 * belongs to the receive thread alone: it works on a local copy of the socket and refreshes that
 * copy from m_sock after each reconnect.
 */
#include "TcpClient.h"

#include "Logger.h"
#include "SocketOps.h"

#include <chrono>
#include <cstdio>

TcpClient::TcpClient(std::string destIp, uint16_t destPort)
    : m_destIp(std::move(destIp)), m_destPort(destPort)
{
    // The key is formatted once and used for both deliver and peerClosed; snprintf cuts it to 63
    // characters if the destination text is very long.
    std::snprintf(m_peerKey, sizeof(m_peerKey), "%s:%d", m_destIp.c_str(), m_destPort);
}

TcpClient::~TcpClient()
{
    // The receive thread uses this object, so it must be joined before any member is destroyed.
    stop();
}

void TcpClient::stopThread()
{
    // The flag goes first so that both loops and any pending sockSendAll give up once they are
    // woken.
    m_stopFlag = true;
    {
        std::lock_guard<std::mutex> hold(m_sockLock);
        sockShutdown(m_sock);
    }
    // The join happens without m_sockLock held, because the receive thread takes that lock in
    // reconnect and at the end of each pass.
    if (m_recvThread.joinable())
        m_recvThread.join();
    std::lock_guard<std::mutex> hold(m_sockLock);
    // The close waits until after the join, so the thread never polls a handle that has already
    // been released.
    sockClose(m_sock);
    m_connected = false;
}

bool TcpClient::connect()
{
    if (m_destIp.empty()) {
        LOG_ERROR("TCP connect %s:%d failed, empty dest ip!\n", m_destIp.c_str(), m_destPort);
        return false;
    }
    // A second connect on a running client first tears down the old thread and socket.
    if (sockIsValid(m_sock) || m_recvThread.joinable())
        stopThread();
    // This reset must come after stopThread, or the new receive thread would see the old stop and
    // exit at once.
    m_stopFlag = false;

    SocketInfo fresh;
    if (sockCreate(fresh) != 0) {
        LOG_ERROR("Init socket failed!\n");
        return false;
    }
    LOG_INFO("TCP connect %s:%d ...\n", m_destIp.c_str(), m_destPort);
    const bool ok = sockConnect(fresh, m_destIp.c_str(), m_destPort, kConnectTimeoutMs, &cancelled()) == 0;
    {
        std::lock_guard<std::mutex> hold(m_sockLock);
        // The socket is stored even when the connect failed, so that a later stop or connect
        // closes it.
        m_sock = fresh;
        m_connected = ok;
    }
    if (!ok) {
        // The socket is kept until the next start or stop, like any attempt.
        LOG_ERROR("TCP connect failed!\n");
        return false;
    }
    LOG_INFO("TCP connect done.\n");
    // The thread starts only after m_sock is set, because recvLoop reads m_sock once when it
    // begins.
    m_recvThread = std::thread(&TcpClient::recvLoop, this);
    return true;
}

bool TcpClient::stop()
{
    stopThread();
    return true;
}

bool TcpClient::send(const uint8_t* data, int32_t len)
{
    LOG_INFO("TCP send %d bytes ...\n", len);
    // The lock is held for the whole send, so reconnect cannot swap the socket mid-buffer; while a
    // reconnect is under way, m_sock is invalid and sends fail.
    std::lock_guard<std::mutex> hold(m_sockLock);
    if (!sockIsValid(m_sock)) {
        LOG_ERROR("TCP send failed, not connect!\n");
        return false;
    }
    if (!m_connected || len < 0) {
        LOG_ERROR("TCP send failed!\n");
        return false;
    }
    // A stop sets the flag before it waits for this lock.
    const int sent = sockSendAll(m_sock, reinterpret_cast<const char*>(data), len, kSendTimeoutMs, &m_stopFlag);
    // A short count can come from a failure, from kSendTimeoutMs without progress, or from a stop;
    // each is treated the same way.
    if (sent != len) {
        LOG_ERROR("TCP send failed!\n");
        // Part of a frame may be out: the stream can only be trusted again on
        // a new connection, which the receive thread makes once it sees this.
        m_connected = false;
        sockShutdown(m_sock);
        return false;
    }
    return true;
}

void TcpClient::pause(int ms)
{
    // The sleep runs in 10 ms steps that check the flag, so pause(1000) is at most 100 steps and a
    // stop waits about 10 ms.
    for (int waited = 0; waited < ms && !m_stopFlag; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool TcpClient::reconnect()
{
    LOG_INFO("TCP reconnect %s:%d ...\n", m_destIp.c_str(), m_destPort);
    {
        std::lock_guard<std::mutex> hold(m_sockLock);
        // The old socket is closed first, so that any send between now and the swap fails on
        // sockIsValid instead of writing to it.
        sockClose(m_sock);
        m_connected = false;
    }
    SocketInfo fresh;
    if (sockCreate(fresh) != 0) {
        LOG_ERROR("Init socket failed!\n");
        return false;
    }
    if (sockConnect(fresh, m_destIp.c_str(), m_destPort, kConnectTimeoutMs, &m_stopFlag) != 0) {
        sockClose(fresh);
        LOG_ERROR("Failed to reconnect!\n");
        return false;
    }
    std::lock_guard<std::mutex> hold(m_sockLock);
    // A stop that arrived while connecting gets no new socket; the loop then ends at its flag
    // check.
    if (m_stopFlag) {
        sockClose(fresh);
        return false;
    }
    m_sock = fresh;
    m_connected = true;
    LOG_INFO("TCP reconnect done.\n");
    return true;
}

void TcpClient::recvLoop()
{
    // The socket is polled for 100 ms per pass, so the stop flag is looked at about ten times a
    // second.
    uint8_t buffer[1024];
    SocketInfo current;
    {
        std::lock_guard<std::mutex> hold(m_sockLock);
        current = m_sock;
    }
    while (!m_stopFlag) {
        std::vector<SockPollEntry> wait{{current.socket, false}};
        if (sockPoll(wait, false, 100) <= 0)
            continue;
        int n = 0;
        // Drain what is there before polling again.
        for (int reads = 0; reads < 64; ++reads) {
            n = sockRecv(current, reinterpret_cast<char*>(buffer), sizeof(buffer));
            if (n <= 0)
                break;
            LOG_INFO("TCP recv %d bytes\n", n);
            deliver(m_peerKey, buffer, n);
        }
        // A value of 0 means the socket is drained for now; only -1 leads to a reconnect.
        if (n >= 0)
            continue;

        // After a stop, the shutdown makes recv fail; this check keeps that from being reported as
        // a lost peer.
        if (m_stopFlag)
            break;
        // Whatever fragment of a frame the old connection left is void now.
        peerClosed(m_peerKey);
        // Each attempt may take up to kConnectTimeoutMs, followed by a one-second pause, until one
        // succeeds or a stop arrives.
        while (!m_stopFlag && !reconnect())
            pause(1000);
        std::lock_guard<std::mutex> hold(m_sockLock);
        current = m_sock;
    }
    LOG_INFO("TCP recv loop exit. \n");
}
