#pragma once

#include "IService.h"
#include "SocketInfo.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Listens on a port, accepts any number of peers, hands what each sends to
// the callback and sends every buffer to all of them.
class TcpServer : public IService {
public:
    TcpServer(uint16_t localPort, int backlog);
    ~TcpServer() override;

    bool start() override;
    bool stop() override;
    bool send(const uint8_t* data, int32_t len) override;

    bool removeClient(SockHandle socket);
    bool clientAt(size_t index, SocketInfo& out);
    std::vector<SocketInfo> clients();
    size_t clientCount();

private:
    void acceptLoop();
    void recvLoop();
    void readClient(SockHandle socket);
    // Caller holds m_clientLock.
    void dropClientLocked(size_t index);

    uint16_t m_localPort;
    int m_backlog;
    SocketInfo m_listener;
    std::thread m_acceptThread;
    std::thread m_recvThread;
    std::atomic<bool> m_stopFlag{false};
    std::vector<SocketInfo> m_clientList;
    // Recursive because the callback runs under it and may reach back into
    // the client list (reference calls from a callback).
    std::recursive_mutex m_clientLock;
};
