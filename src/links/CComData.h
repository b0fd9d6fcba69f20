#pragma once

#include <cstdint>

// One Modbus request as the codec builds it, and the values of the last read reply.
class CComData
{
public:
    virtual ~CComData() {}

    uint16_t value = 0;         // coil state (code 5), register value (6, 65), or the one register of a read
    uint16_t values[100] = {};  // registers to write (15, 16) and registers of a code-3 reply
    uint16_t function = 3;
    uint16_t address = 0;
    uint16_t count = 100;       // registers or coils
    uint32_t station = 1;
    uint8_t frame[500] = {};    // the request as built by pack, CRC included
    uint32_t frameLength = 0;   // bytes
    uint8_t reply[500] = {};    // not used by the parser, which works on the caller's buffer
    uint32_t replyLength = 0;
};
