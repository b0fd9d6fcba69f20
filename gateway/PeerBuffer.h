#pragma once

#include <cstdint>

// The fragment of a frame that one peer's last delivery ended inside.
struct PeerBuffer {
    char peer[32] = {};        // "%s:%d" key, NUL-padded, compared on 32 characters
    uint8_t pending[13] = {};
    uint32_t pendingLen = 0;   // 1 to 12 while the record is kept
};
