#include "VciApi.h"

#include "DeviceRegistry.h"

#ifdef _WIN32
#include <windows.h>

// Runs before the static destructors. At process exit the other threads are
// already gone, possibly holding our locks; an unload by FreeLibrary gets the
// full teardown (the caller closes its devices first, as it must).
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        DeviceRegistry::abandonAtExit();
    return TRUE;
}
#endif

namespace {

// Runs body with the open Device, or gives 0 when there is none; a failure
// of any kind becomes 0 rather than crossing into the caller. The reference
// keeps the Device alive until body returns, whatever other threads close.
template <typename Body>
uint32_t withDevice(uint32_t devType, uint32_t devIndex, Body body) noexcept
{
    try {
        const std::shared_ptr<Device> device = DeviceRegistry::instance().find(devType, devIndex);
        return device ? body(*device) : 0u;
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" {

uint32_t VCI_CALL VCI_OpenDevice(uint32_t devType, uint32_t devIndex, uint32_t /*reserved*/)
{
    try {
        DeviceRegistry::instance().open(devType, devIndex);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint32_t VCI_CALL VCI_CloseDevice(uint32_t devType, uint32_t devIndex)
{
    try {
        return DeviceRegistry::instance().close(devType, devIndex) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint32_t VCI_CALL VCI_InitCAN(uint32_t devType, uint32_t devIndex, uint32_t, VciInitSettings*)
{
    return withDevice(devType, devIndex, [](Device&) { return 1u; });
}

uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t devType, uint32_t devIndex, void*)
{
    return withDevice(devType, devIndex, [](Device&) { return 0u; });
}

uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t devType, uint32_t devIndex, uint32_t, void*)
{
    return withDevice(devType, devIndex, [](Device&) { return 0u; });
}

uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t devType, uint32_t devIndex, uint32_t, void*)
{
    return withDevice(devType, devIndex, [](Device&) { return 0u; });
}

uint32_t VCI_CALL VCI_GetReference(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                   uint32_t refType, void* data)
{
    return withDevice(devType, devIndex, [&](Device& d) {
        return d.getReference(canIndex, refType, data) ? 1u : 0u;
    });
}

uint32_t VCI_CALL VCI_SetReference(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                   uint32_t refType, void* data)
{
    return withDevice(devType, devIndex, [&](Device& d) {
        return d.setReference(canIndex, refType, data) ? 1u : 0u;
    });
}

uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t devType, uint32_t devIndex, uint32_t)
{
    return withDevice(devType, devIndex, [](Device& d) { return d.receiveNum(); });
}

uint32_t VCI_CALL VCI_ClearBuffer(uint32_t devType, uint32_t devIndex, uint32_t)
{
    return withDevice(devType, devIndex, [](Device& d) {
        d.clearBuffer();
        return 1u;
    });
}

uint32_t VCI_CALL VCI_StartCAN(uint32_t devType, uint32_t devIndex, uint32_t)
{
    return withDevice(devType, devIndex, [](Device& d) { return d.start() ? 1u : 0u; });
}

uint32_t VCI_CALL VCI_ResetCAN(uint32_t devType, uint32_t devIndex, uint32_t)
{
    return withDevice(devType, devIndex, [](Device& d) { return d.reset() ? 1u : 0u; });
}

uint32_t VCI_CALL VCI_Transmit(uint32_t devType, uint32_t devIndex, uint32_t, const VciFrame* frames,
                               uint32_t count)
{
    return withDevice(devType, devIndex, [&](Device& d) { return d.transmit(frames, count); });
}

uint32_t VCI_CALL VCI_Receive(uint32_t devType, uint32_t devIndex, uint32_t, VciFrame* frames,
                              uint32_t count, int32_t waitMs)
{
    return withDevice(devType, devIndex, [&](Device& d) { return d.receive(frames, count, waitMs); });
}

} // extern "C"
