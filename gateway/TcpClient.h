#pragma once

#include "IService.h"
#include "SocketInfo.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// Connects to one gateway, hands what it sends to the callback and keeps
// reconnecting while it runs: each attempt waits up to kConnectTimeoutMs for
// an answer, and the next starts a second after one failed.
class TcpClient : public IService {
public:
    TcpClient(std::string destIp, uint16_t destPort);
    ~TcpClient() override;

    bool start() override { return connect(); }
    bool stop() override;
    bool send(const uint8_t* data, int32_t len) override;

    bool connect();

private:
    bool reconnect();
    void recvLoop();
    void stopThread();
    void pause(int ms);

    std::string m_destIp;
    uint16_t m_destPort;
    char m_peerKey[64] = {};
    SocketInfo m_sock;
    // Guards m_sock and m_connected: the receive thread replaces the socket
    // when it reconnects while callers send, and whole sends are kept apart
    // so chunks of two callers never interleave on the stream.
    std::mutex m_sockLock;
    bool m_connected = false;
    std::thread m_recvThread;
    std::atomic<bool> m_stopFlag{false};
};
