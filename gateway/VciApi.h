/*
 * Declares the C entry points through which a host opens and closes a device by devType and
 * devIndex and works on it per canIndex: starting or resetting, passing VciFrame arrays in and
 * out, counting or clearing received frames, and getting or setting references. VCI_EXPORT and
 * VCI_CALL fix, per platform, how the symbols are exported or imported and which calling
 * convention they use, so that the host and the library agree on both.
 */
#pragma once

/* The fourteen functions of the VCI_ CAN interface, plain C functions with C
 * linkage: the header serves C and C++ hosts alike. Results are 1 or 0, or a
 * count; nothing is thrown across this boundary. */

#include "VciTypes.h"

#include <stdint.h>

#if defined(_WIN32)
/* The library itself is built with PYLONET_TCP_BUILD; a host imports. */
#if defined(PYLONET_TCP_BUILD)
#define VCI_EXPORT __declspec(dllexport)
#else
/* Any host that includes this header without PYLONET_TCP_BUILD imports the functions from the DLL. */
#define VCI_EXPORT __declspec(dllimport)
#endif
#if !defined(_WIN64)
/* __stdcall applies only to 32-bit Windows; 64-bit Windows has a single convention, so the macro
   is left empty there. */
#define VCI_CALL __stdcall
#else
#define VCI_CALL
#endif
#else
/* Default visibility keeps these symbols exported even when the library is built with hidden
   visibility. */
#define VCI_EXPORT __attribute__((visibility("default")))
#define VCI_CALL
#endif

#if defined(__cplusplus)
extern "C" {
#endif
/* The implementation ignores reserved. */
VCI_EXPORT uint32_t VCI_CALL VCI_OpenDevice(uint32_t devType, uint32_t devIndex, uint32_t reserved);
VCI_EXPORT uint32_t VCI_CALL VCI_CloseDevice(uint32_t devType, uint32_t devIndex);
VCI_EXPORT uint32_t VCI_CALL VCI_InitCAN(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                         VciInitSettings* settings);
VCI_EXPORT uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t devType, uint32_t devIndex, void* info);
VCI_EXPORT uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                             void* info);
VCI_EXPORT uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                               void* status);
VCI_EXPORT uint32_t VCI_CALL VCI_GetReference(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                              uint32_t refType, void* data);
VCI_EXPORT uint32_t VCI_CALL VCI_SetReference(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                              uint32_t refType, void* data);
VCI_EXPORT uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t devType, uint32_t devIndex, uint32_t canIndex);
VCI_EXPORT uint32_t VCI_CALL VCI_ClearBuffer(uint32_t devType, uint32_t devIndex, uint32_t canIndex);
VCI_EXPORT uint32_t VCI_CALL VCI_StartCAN(uint32_t devType, uint32_t devIndex, uint32_t canIndex);
VCI_EXPORT uint32_t VCI_CALL VCI_ResetCAN(uint32_t devType, uint32_t devIndex, uint32_t canIndex);
/* The result is the count that Device::transmit gives, or 0 when the device is not open or the
   call throws. */
VCI_EXPORT uint32_t VCI_CALL VCI_Transmit(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                          const VciFrame* frames, uint32_t count);
/* The result is what Device::receive gives for at most count frames and a waitMs wait, or 0 when
   the device is not open or the call throws. */
VCI_EXPORT uint32_t VCI_CALL VCI_Receive(uint32_t devType, uint32_t devIndex, uint32_t canIndex,
                                         VciFrame* frames, uint32_t count, int32_t waitMs);
#if defined(__cplusplus)
}
#endif
