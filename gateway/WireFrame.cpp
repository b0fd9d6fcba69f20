/*
 * Converts between the packed VciFrame record and the 13-byte TCP frame described in WireFrame.h,
 * in both directions; out and in must each hold kSize bytes.
 */
#include "WireFrame.h"

#include <cstring>

void WireFrame::encode(const VciFrame& frame, uint8_t* out)
{
    // Only bit 0 of each flag and the low four length bits are kept: extended 1, remote 0 and
    // dataLen 8 give 0x88.
    out[0] = static_cast<uint8_t>(((frame.extended & 1u) << 7) | ((frame.remote & 1u) << 6) |
                                  (frame.dataLen & 0x0Fu));
    out[1] = static_cast<uint8_t>(frame.canId >> 24);
    out[2] = static_cast<uint8_t>(frame.canId >> 16);
    out[3] = static_cast<uint8_t>(frame.canId >> 8);
    out[4] = static_cast<uint8_t>(frame.canId);
    std::memcpy(out + 5, frame.data, 8);
}

void WireFrame::decode(const uint8_t* in, VciFrame& frame)
{
    // Zeroing first leaves every reserved field 0, and the length read back may be up to 15.
    std::memset(&frame, 0, sizeof(frame));
    frame.extended = (in[0] >> 7) & 1u;
    frame.remote = (in[0] >> 6) & 1u;
    frame.dataLen = in[0] & 0x0Fu;
    frame.canId = (static_cast<uint32_t>(in[1]) << 24) | (static_cast<uint32_t>(in[2]) << 16) |
                  (static_cast<uint32_t>(in[3]) << 8) | static_cast<uint32_t>(in[4]);
    std::memcpy(frame.data, in + 5, 8);
}
