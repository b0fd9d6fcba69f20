#include "DeviceRegistry.h"

#include "Logger.h"
#include "SocketOps.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#endif

namespace {
std::atomic<bool> g_abandoned{false};
}

void DeviceRegistry::abandonAtExit()
{
    g_abandoned = true;
    Logger::abandonAtExit();
}

DeviceRegistry& DeviceRegistry::instance()
{
    static DeviceRegistry registry;
    return registry;
}

DeviceRegistry::DeviceRegistry()
{
    // Made first, so it is destroyed after this registry.
    Logger::instance().setPath("PYLONET.log");
#ifdef _WIN32
    timeBeginPeriod(1);
#endif
    sockStartup();
}

DeviceRegistry::~DeviceRegistry()
{
    if (g_abandoned) {
        // Their threads are gone mid-step; the system reclaims the rest.
        for (auto& entry : m_devices)
            (void)new std::shared_ptr<Device>(std::move(entry.second));
        return;
    }
    // A host that exits or unloads us with devices open: their threads must
    // be gone before the sockets layer and the log go away.
    std::map<uint32_t, std::shared_ptr<Device>> devices;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        devices.swap(m_devices);
    }
    devices.clear();
    sockCleanup();
#ifdef _WIN32
    timeEndPeriod(1);
#endif
}

std::shared_ptr<Device> DeviceRegistry::open(uint32_t devType, uint32_t devIndex)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::shared_ptr<Device>& slot = m_devices[key(devType, devIndex)];
    if (!slot)
        slot = std::make_shared<Device>(static_cast<int32_t>(devType), static_cast<int32_t>(devIndex));
    return slot;
}

bool DeviceRegistry::close(uint32_t devType, uint32_t devIndex)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_devices.find(key(devType, devIndex));
        if (it == m_devices.end())
            return false;
        device = std::move(it->second);
        m_devices.erase(it);
    }
    // Outside the lock: stopping joins threads and may take a while. Calls
    // still inside it find it closed and leave at once.
    device->close();
    return true;
}

std::shared_ptr<Device> DeviceRegistry::find(uint32_t devType, uint32_t devIndex)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_devices.find(key(devType, devIndex));
    return it == m_devices.end() ? nullptr : it->second;
}
