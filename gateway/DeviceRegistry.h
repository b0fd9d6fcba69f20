#pragma once

#include "Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The process-wide map from (device type, device index) to its Device. Made
// on the first call of any export; on unload it stops every Device still
// open before the log closes.
class DeviceRegistry {
public:
    static DeviceRegistry& instance();

    Device& open(uint32_t devType, uint32_t devIndex);
    bool close(uint32_t devType, uint32_t devIndex);
    Device* find(uint32_t devType, uint32_t devIndex);

    // The process is ending and the system has already killed every other
    // thread (Windows): teardown must neither join nor take their locks.
    static void abandonAtExit();

    static uint32_t key(uint32_t devType, uint32_t devIndex)
    {
        return (devType & 0xFFFFu) | ((devIndex & 0xFFFFu) << 16);
    }

private:
    DeviceRegistry();
    ~DeviceRegistry();

    std::map<uint32_t, std::unique_ptr<Device>> m_devices;
    // Guards the map's structure only; callers keep open and close apart
    // from other calls on the same Device.
    std::mutex m_lock;
};
