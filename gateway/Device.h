#pragma once

#include "FrameQueue.h"
#include "IService.h"
#include "PeerBuffer.h"
#include "VciTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One (device type, device index) pair: one CAN channel carried over one
// transport, with its settings and its bounded receive queue.
//
// Host programs call it from several threads at once (a receive thread, a UI
// thread that restarts or closes), so: the registry hands out shared
// references and a call keeps the Device alive while it runs; the transport
// is handed over under a short lock, and a sender keeps its own reference to
// the one it uses; close() ends every wait on the queue at once. Start, reset
// and close of one Device take turns; no lock of the whole library is held
// while anything waits.
class Device {
public:
    static constexpr uint32_t kQueueLimit = 1000000;
    static constexpr uint32_t kFramesPerSend = 100;

    Device(int32_t devType, int32_t devIndex, uint32_t queueLimit = kQueueLimit);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool start();
    // Puts the given transport in place of the current one and starts it;
    // start() uses it with the transport the settings ask for.
    bool startWith(std::unique_ptr<IService> service);
    bool reset();
    // The registry has let go of this Device: waits end, frames and the
    // transport go, and every later call finds nothing to work on.
    void close();

    uint32_t transmit(const VciFrame* frames, uint32_t count);
    void onData(const char* peer, const uint8_t* bytes, uint32_t len);
    void onPeerClosed(const char* peer);

    uint32_t receive(VciFrame* frames, uint32_t count, int32_t waitMs);
    uint32_t receiveNum() const { return m_queue.size(); }
    void clearBuffer() { m_queue.clear(); }

    bool setReference(uint32_t canIndex, uint32_t refType, void* data);
    bool getReference(uint32_t canIndex, uint32_t refType, void* data);

    int32_t devType() const { return m_devType; }
    int32_t devIndex() const { return m_devIndex; }
    size_t pendingPeerCount() const;

private:
    std::unique_lock<std::mutex> takeControl();
    std::shared_ptr<IService> currentService() const;
    std::shared_ptr<IService> detachService();
    bool install(std::shared_ptr<IService> service);
    void stopService();
    void dropAllPeers();

    const int32_t m_devType;
    const int32_t m_devIndex;
    FrameQueue m_queue;

    // Held while start, reset or close stops the old transport and starts the
    // new one.
    std::mutex m_controlLock;
    // Short holds only: the settings, the transport reference, m_closed and
    // m_controlWaiters.
    mutable std::mutex m_lock;
    std::string m_destIp;
    uint16_t m_destPort = 0;
    int32_t m_workMode = 0;
    uint16_t m_localPort = 0;
    std::shared_ptr<IService> m_service;
    bool m_closed = false;
    int m_controlWaiters = 0;  // calls waiting for m_controlLock

    std::vector<PeerBuffer> m_peers;
    // Taken after the server's client lock and before the queue's lock.
    mutable std::mutex m_peerLock;
};
