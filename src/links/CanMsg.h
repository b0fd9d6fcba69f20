#pragma once

#include <cstdint>

// One CAN message as the link layer holds it. The same 16 bytes are the payload of every frame on the
// framed serial links, so the layout is a wire format: id is little-endian on the wire.
#pragma pack(push, 1)
struct CanMsg
{
    uint32_t id = 0;       // 11-bit or 29-bit identifier
    uint8_t data[8] = {};  // the first `length` bytes are significant
    uint8_t length = 0;    // 0 to 8
    uint8_t cmd = 0;       // box command byte: 0 for data, 0x0D / 0x0C in the two mode commands
    uint8_t extended = 0;  // 1 for a 29-bit identifier
    uint8_t remote = 0;    // 1 for a remote frame
};
#pragma pack(pop)

static_assert(sizeof(CanMsg) == 16, "CanMsg is a 16-byte wire record");
