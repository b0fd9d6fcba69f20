#pragma once

#include "VciTypes.h"

#include <cstdint>

// The 13-byte CAN frame on TCP: an info byte (bit 7 extended, bit 6 remote,
// bits 3-0 length), the identifier most significant byte first, eight data
// bytes. Frames follow each other back to back with nothing in between.
class WireFrame {
public:
    static constexpr uint32_t kSize = 13;

    static void encode(const VciFrame& frame, uint8_t* out);
    static void decode(const uint8_t* in, VciFrame& frame);
};
