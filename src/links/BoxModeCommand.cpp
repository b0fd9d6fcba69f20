#include "BoxModeCommand.h"

#include "CFrameCodec.h"

namespace {

// Both commands carry a CanMsg addressed to the box itself: id 0x11223344 (little-endian), a fixed data
// pattern, length 8, the box command byte, extended 1, remote 0.
QByteArray modeFrame(unsigned char lastDataByte, unsigned char cmd)
{
    const unsigned char payload[16] = {0x44, 0x33, 0x22, 0x11, 0xa5, 0x5a, 0x55, 0xaa,
                                       0xaa, 0x55, 0x55, lastDataByte, 0x08, cmd, 0x01, 0x00};
    CFrameCodec codec(sizeof payload, true);
    const uint32_t length = codec.encode(payload, sizeof payload);
    QByteArray frame(reinterpret_cast<const char *>(codec.txBuffer()), int(length));
    codec.release();
    return frame;
}

} // namespace

QByteArray transparentModeCommand()
{
    return modeFrame(0xab, 0x0d) + QByteArray(1, '\0');
}

QByteArray framedModeCommand()
{
    return modeFrame(0xaa, 0x0c);
}
