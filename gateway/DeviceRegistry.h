#pragma once

#include "Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The process-wide map from (device type, device index) to its Device. Made
// on the first call of any export; on unload it stops every Device still
// open before the log closes. A call gets its own reference to the Device, so
// a close on another thread never frees one that a call is still inside: it
// takes the Device out of the map, closes it, and the last call to leave
// frees it.
class DeviceRegistry {
public:
    static DeviceRegistry& instance();

    std::shared_ptr<Device> open(uint32_t devType, uint32_t devIndex);
    bool close(uint32_t devType, uint32_t devIndex);
    std::shared_ptr<Device> find(uint32_t devType, uint32_t devIndex);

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

    std::map<uint32_t, std::shared_ptr<Device>> m_devices;
    // Guards the map only, never held while a Device stops or waits.
    std::mutex m_lock;
};
