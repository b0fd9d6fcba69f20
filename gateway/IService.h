#pragma once

#include <atomic>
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

    // May come from any thread while start() runs on another: a start that
    // waits (a connect to a gateway that does not answer) gives up soon and
    // fails. For a service that is about to be stopped; it stays set.
    void cancel() { m_cancelled = true; }

protected:
    const std::atomic<bool>& cancelled() const { return m_cancelled; }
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
    std::atomic<bool> m_cancelled{false};
};
