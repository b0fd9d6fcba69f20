#pragma once

#include <cstddef>
#include <cstdint>

// The records that cross the VCI_ function interface. Their layout is fixed
// by the callers that already exist, so every offset is pinned below.

#pragma pack(push, 1)

struct VciFrame {
    uint32_t canId;       // 11- or 29-bit identifier, host byte order
    uint32_t reservedA;
    uint8_t reservedB;
    uint8_t reservedC;
    uint8_t remote;       // bit 0 only
    uint8_t extended;     // bit 0 only
    uint8_t dataLen;      // bits 0-3 carried; a received frame may say up to 15
    uint8_t data[8];
    uint8_t reservedD[3];
};

struct VciInitSettings {
    uint32_t acceptanceCode;
    uint32_t acceptanceMask;
    uint32_t reserved;
    uint8_t option0;
    uint8_t busTiming0;
    uint8_t busTiming1;
    uint8_t option1;
};

struct VciClientInfo {
    int32_t index;   // in: position in the server's client list
    int32_t port;    // out
    int32_t socket;  // out for ClientInfo, in for RemoveClient
    char ip[16];     // out: dotted IPv4 with its NUL
};

#pragma pack(pop)

static_assert(sizeof(VciFrame) == 24, "VciFrame must be 24 bytes");
static_assert(offsetof(VciFrame, remote) == 10, "VciFrame layout");
static_assert(offsetof(VciFrame, dataLen) == 12, "VciFrame layout");
static_assert(offsetof(VciFrame, data) == 13, "VciFrame layout");
static_assert(offsetof(VciFrame, reservedD) == 21, "VciFrame layout");
static_assert(sizeof(VciInitSettings) == 16, "VciInitSettings must be 16 bytes");
static_assert(sizeof(VciClientInfo) == 28, "VciClientInfo must be 28 bytes");

enum VciRefType : uint32_t {
    DestIp = 0,
    DestPort = 1,
    LocalPort = 2,
    WorkMode = 4,
    ClientCount = 5,
    ClientInfo = 6,
    RemoveClient = 7,
};
