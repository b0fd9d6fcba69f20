#pragma once

#include <cstdint>
#include <functional>

// Bytes from one peer: its "%s:%d" key, the bytes (1 to 1024) and their count.
using DataCallback = std::function<void(const char* peer, const uint8_t* bytes, int32_t len)>;
// A peer's connection has ended; whatever it sent last can no longer be completed.
using ClosedCallback = std::function<void(const char* peer)>;

// A transport that carries the 13-byte frame stream: a client of one gateway
// or a server for many peers.
class IService {
public:
    virtual ~IService() = default;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool send(const uint8_t* data, int32_t len) = 0;

    // Set before start(); the service's threads read them without a lock.
    void setCallback(DataCallback callback) { m_callback = std::move(callback); }
    void setClosedCallback(ClosedCallback callback) { m_closedCallback = std::move(callback); }

protected:
    void deliver(const char* peer, const uint8_t* bytes, int32_t len)
    {
        if (m_callback)
            m_callback(peer, bytes, len);
    }
    void peerClosed(const char* peer)
    {
        if (m_closedCallback)
            m_closedCallback(peer);
    }

private:
    DataCallback m_callback;
    ClosedCallback m_closedCallback;
};
