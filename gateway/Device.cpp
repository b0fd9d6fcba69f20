#include "Device.h"

#include "Logger.h"
#include "SocketOps.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "WireFrame.h"

#include <cstring>

namespace {

constexpr int kServerBacklog = 100;
constexpr size_t kDestIpMax = 32;

// Copies at most size characters; the rest of dest stays zero.
void copyText(char* dest, size_t size, const char* text)
{
    size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    std::memcpy(dest, text, length);
}

bool samePeer(const PeerBuffer& record, const char* peer)
{
    return std::strncmp(record.peer, peer, sizeof(record.peer)) == 0;
}

} // namespace

Device::Device(int32_t devType, int32_t devIndex, uint32_t queueLimit)
    : m_devType(devType), m_devIndex(devIndex), m_queue(queueLimit)
{
}

Device::~Device()
{
    // close() has normally done this already; a Device let go without it
    // (the registry's teardown at unload) stops its transport here.
    stopService();
}

std::shared_ptr<IService> Device::currentService() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_service;
}

std::shared_ptr<IService> Device::detachService()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return std::move(m_service);
}

// Start, reset and close take turns. One that arrives while a start waits for
// its connect cuts that wait short: that transport would only be stopped.
std::unique_lock<std::mutex> Device::takeControl()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_controlWaiters;
        if (m_service)
            m_service->cancel();
    }
    std::unique_lock<std::mutex> control(m_controlLock);
    std::lock_guard<std::mutex> hold(m_lock);
    --m_controlWaiters;
    return control;
}

// The caller has the control. A sender may still hold the old transport: its
// send fails once the transport is stopped, and the last reference frees it.
void Device::stopService()
{
    if (std::shared_ptr<IService> old = detachService())
        old->stop();
    // The old transport's connections have all ended with it, so none of
    // their half-received frames can ever be completed.
    dropAllPeers();
}

void Device::dropAllPeers()
{
    std::lock_guard<std::mutex> hold(m_peerLock);
    m_peers.clear();
}

bool Device::start()
{
    std::unique_lock<std::mutex> control = takeControl();
    // The old transport's threads end before the new one's begin, so the
    // peer list has one writer at a time.
    stopService();
    std::shared_ptr<IService> service;
    int32_t workMode;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
            return false;
        workMode = m_workMode;
        if (workMode == 1)
            service = std::make_shared<TcpServer>(m_localPort, kServerBacklog);
        else
            service = std::make_shared<TcpClient>(m_destIp, m_destPort);
    }
    if (workMode == 1)
        LOG_INFO("Tcp server mode.\n");
    else
        LOG_INFO("Tcp client mode.\n");
    return install(std::move(service));
}

bool Device::startWith(std::unique_ptr<IService> service)
{
    std::unique_lock<std::mutex> control = takeControl();
    stopService();
    return install(std::move(service));
}

// The caller has the control and has stopped the old transport.
bool Device::install(std::shared_ptr<IService> service)
{
    service->setCallback([this](const char* peer, const uint8_t* bytes, int32_t len) {
        if (len > 0)
            onData(peer, bytes, static_cast<uint32_t>(len));
    });
    service->setClosedCallback([this](const char* peer) { onPeerClosed(peer); });
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
            return false;
        m_service = service;
        // A reset or close is already waiting: it would only stop this one.
        if (m_controlWaiters > 0)
            service->cancel();
    }
    // Kept in place even when it fails, until the next start, reset or close.
    return service->start();
}

bool Device::reset()
{
    std::unique_lock<std::mutex> control = takeControl();
    if (!currentService())
        return false;
    stopService();
    return true;
}

void Device::close()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = true;
    }
    // First, so that no receive waits on while the transport stops.
    m_queue.close();
    std::unique_lock<std::mutex> control = takeControl();
    stopService();
}

uint32_t Device::transmit(const VciFrame* frames, uint32_t count)
{
    if (count == 0 || frames == nullptr)
        return 0;
    // One transport for the whole call, even when a restart replaces it
    // meanwhile: the call's chunks never go out on two connections.
    const std::shared_ptr<IService> service = currentService();
    uint8_t buffer[kFramesPerSend * WireFrame::kSize];
    uint32_t sent = 0;
    while (sent < count) {
        const uint32_t chunk = (count - sent) < kFramesPerSend ? (count - sent) : kFramesPerSend;
        for (uint32_t i = 0; i < chunk; ++i) {
            VciFrame frame;
            // The caller's array need not be aligned.
            std::memcpy(&frame, reinterpret_cast<const unsigned char*>(frames) +
                                    static_cast<size_t>(sent + i) * sizeof(VciFrame),
                        sizeof(frame));
            WireFrame::encode(frame, buffer + i * WireFrame::kSize);
        }
        if (!service || !service->send(buffer, static_cast<int32_t>(chunk * WireFrame::kSize)))
            break;
        sent += chunk;
    }
    return sent;
}

void Device::onData(const char* peer, const uint8_t* bytes, uint32_t len)
{
    if (!peer || !bytes || len == 0)
        return;
    // One delivery is at most 1024 bytes, but nothing here relies on that.
    constexpr size_t kBatch = 128;
    VciFrame batch[kBatch];
    size_t batched = 0;
    auto emit = [&](const uint8_t* wire) {
        WireFrame::decode(wire, batch[batched++]);
        if (batched == kBatch) {
            m_queue.pushMany(batch, batched);
            batched = 0;
        }
    };

    std::lock_guard<std::mutex> hold(m_peerLock);
    size_t found = m_peers.size();
    for (size_t i = 0; i < m_peers.size(); ++i) {
        if (samePeer(m_peers[i], peer)) {
            found = i;
            break;
        }
    }

    uint32_t offset = 0;
    if (found != m_peers.size()) {
        PeerBuffer& record = m_peers[found];
        const uint32_t need = WireFrame::kSize - record.pendingLen;
        if (len < need) {
            std::memcpy(record.pending + record.pendingLen, bytes, len);
            record.pendingLen += len;
            return;
        }
        std::memcpy(record.pending + record.pendingLen, bytes, need);
        emit(record.pending);
        std::memset(record.pending, 0, sizeof(record.pending));
        record.pendingLen = 0;
        offset = need;
    }
    while (len - offset >= WireFrame::kSize) {
        emit(bytes + offset);
        offset += WireFrame::kSize;
    }
    m_queue.pushMany(batch, batched);

    const uint32_t rest = len - offset;
    if (rest > 0) {
        if (found == m_peers.size()) {
            PeerBuffer record;
            copyText(record.peer, sizeof(record.peer), peer);
            m_peers.push_back(record);
        }
        PeerBuffer& record = m_peers[found];
        std::memcpy(record.pending, bytes + offset, rest);
        record.pendingLen = rest;
    } else if (found != m_peers.size()) {
        m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(found));
    }
}

void Device::onPeerClosed(const char* peer)
{
    if (!peer)
        return;
    std::lock_guard<std::mutex> hold(m_peerLock);
    for (size_t i = 0; i < m_peers.size(); ++i) {
        if (samePeer(m_peers[i], peer)) {
            m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

size_t Device::pendingPeerCount() const
{
    std::lock_guard<std::mutex> hold(m_peerLock);
    return m_peers.size();
}

uint32_t Device::receive(VciFrame* frames, uint32_t count, int32_t waitMs)
{
    if (count == 0 || frames == nullptr)
        return 0;
    if (waitMs <= 0 && m_queue.size() == 0)
        return 0;
    if (waitMs > 0) {
        // Whole 10 ms steps, as callers tuned their loops to them; 64-bit so
        // that the largest wait cannot overflow.
        const int64_t steps = (static_cast<int64_t>(waitMs) + 9) / 10;
        m_queue.waitFor(count, std::chrono::milliseconds(steps * 10));
    }
    auto* bytes = reinterpret_cast<unsigned char*>(frames);
    for (uint32_t i = 0; i < count; ++i)
        std::memset(bytes + static_cast<size_t>(i) * sizeof(VciFrame), 0, sizeof(VciFrame));
    // The count is decided under the queue's lock, so a concurrent receive or
    // clear can only make it smaller, never make it take from an empty queue.
    return m_queue.popMany(frames, count);
}

bool Device::setReference(uint32_t /*canIndex*/, uint32_t refType, void* data)
{
    switch (refType) {
    case DestIp: {
        if (!data)
            return false;
        const char* text = static_cast<const char*>(data);
        // Read no further than an address could reach.
        size_t length = 0;
        while (length < kDestIpMax && text[length] != '\0')
            ++length;
        if (length == kDestIpMax)
            return false;
        if (*text != '\0' && !sockIsIpv4(text)) {
            LOG_ERROR("Invalid dest ip %s!\n", text);
            return false;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_destIp.assign(text, length);
        return true;
    }
    case DestPort:
    case LocalPort: {
        if (!data)
            return false;
        uint16_t port;
        std::memcpy(&port, data, sizeof(port));
        std::lock_guard<std::mutex> hold(m_lock);
        (refType == DestPort ? m_destPort : m_localPort) = port;
        return true;
    }
    case WorkMode: {
        if (!data)
            return false;
        int32_t mode;
        std::memcpy(&mode, data, sizeof(mode));
        std::lock_guard<std::mutex> hold(m_lock);
        m_workMode = mode;
        return true;
    }
    case RemoveClient: {
        if (!data)
            return false;
        std::shared_ptr<TcpServer> server;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_workMode != 1)
                return false;
            server = std::dynamic_pointer_cast<TcpServer>(m_service);
        }
        if (!server)
            return false;
        VciClientInfo info;
        std::memcpy(&info, data, sizeof(info));
        return server->removeClient(static_cast<SockHandle>(info.socket));
    }
    default:
        return false;
    }
}

bool Device::getReference(uint32_t /*canIndex*/, uint32_t refType, void* data)
{
    switch (refType) {
    case DestIp: {
        if (!data)
            return false;
        std::lock_guard<std::mutex> hold(m_lock);
        std::memcpy(data, m_destIp.c_str(), m_destIp.size() + 1);
        return true;
    }
    case DestPort:
    case LocalPort: {
        if (!data)
            return false;
        uint32_t value;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            value = refType == DestPort ? m_destPort : m_localPort;
        }
        std::memcpy(data, &value, sizeof(value));
        return true;
    }
    case WorkMode: {
        if (!data)
            return false;
        int32_t mode;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            mode = m_workMode;
        }
        std::memcpy(data, &mode, sizeof(mode));
        return true;
    }
    case ClientCount: {
        if (!data)
            return false;
        auto server = std::dynamic_pointer_cast<TcpServer>(currentService());
        const int32_t count = server ? static_cast<int32_t>(server->clientCount()) : 0;
        std::memcpy(data, &count, sizeof(count));
        return true;
    }
    case ClientInfo: {
        if (!data)
            return false;
        auto server = std::dynamic_pointer_cast<TcpServer>(currentService());
        VciClientInfo info;
        std::memcpy(&info, data, sizeof(info));
        SocketInfo client;
        if (!server || info.index < 0 || !server->clientAt(static_cast<size_t>(info.index), client))
            return false;
        info.socket = static_cast<int32_t>(client.socket);
        info.port = static_cast<int32_t>(client.port & 0xFFFFu);
        std::memset(info.ip, 0, sizeof(info.ip));
        copyText(info.ip, sizeof(info.ip) - 1, client.ip);
        std::memcpy(data, &info, sizeof(info));
        return true;
    }
    default:
        return false;
    }
}
