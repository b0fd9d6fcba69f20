#pragma once

/* The records that cross the VCI_ function interface. Their layout is fixed
 * by the callers that already exist, so every offset is pinned below. The
 * header is plain C as well as C++, for C hosts of the library. */

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

typedef struct VciFrame {
    uint32_t canId;       /* 11- or 29-bit identifier, host byte order */
    uint32_t reservedA;
    uint8_t reservedB;
    uint8_t reservedC;
    uint8_t remote;       /* bit 0 only */
    uint8_t extended;     /* bit 0 only */
    uint8_t dataLen;      /* bits 0-3 carried; a received frame may say up to 15 */
    uint8_t data[8];
    uint8_t reservedD[3];
} VciFrame;

typedef struct VciInitSettings {
    uint32_t acceptanceCode;
    uint32_t acceptanceMask;
    uint32_t reserved;
    uint8_t option0;
    uint8_t busTiming0;
    uint8_t busTiming1;
    uint8_t option1;
} VciInitSettings;

typedef struct VciClientInfo {
    int32_t index;   /* in: position in the server's client list */
    int32_t port;    /* out */
    int32_t socket;  /* out for ClientInfo, in for RemoveClient */
    char ip[16];     /* out: dotted IPv4 with its NUL */
} VciClientInfo;

#pragma pack(pop)

#if defined(__cplusplus)
#define VCI_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VCI_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#else
/* Before C11: an array type of negative size stops the compiler just the same. */
#define VCI_CONCAT_(a, b) a##b
#define VCI_CONCAT(a, b) VCI_CONCAT_(a, b)
#define VCI_STATIC_ASSERT(condition, text) typedef char VCI_CONCAT(vciLayoutCheck, __LINE__)[(condition) ? 1 : -1]
#endif

VCI_STATIC_ASSERT(sizeof(VciFrame) == 24, "VciFrame must be 24 bytes");
VCI_STATIC_ASSERT(offsetof(VciFrame, remote) == 10, "VciFrame layout");
VCI_STATIC_ASSERT(offsetof(VciFrame, dataLen) == 12, "VciFrame layout");
VCI_STATIC_ASSERT(offsetof(VciFrame, data) == 13, "VciFrame layout");
VCI_STATIC_ASSERT(offsetof(VciFrame, reservedD) == 21, "VciFrame layout");
VCI_STATIC_ASSERT(sizeof(VciInitSettings) == 16, "VciInitSettings must be 16 bytes");
VCI_STATIC_ASSERT(sizeof(VciClientInfo) == 28, "VciClientInfo must be 28 bytes");

/* The RefType numbers of VCI_SetReference and VCI_GetReference; the calls
 * take them as uint32_t. */
#if defined(__cplusplus)
enum VciRefType : uint32_t {
#else
typedef enum VciRefType {
#endif
    DestIp = 0,
    DestPort = 1,
    LocalPort = 2,
    WorkMode = 4,
    ClientCount = 5,
    ClientInfo = 6,
    RemoveClient = 7
#if defined(__cplusplus)
};
#else
} VciRefType;
#endif
