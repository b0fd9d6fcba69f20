#pragma once

#include "SerialTransport.h"

class CFrameCodec;

// A serial port to a CAN box in framed CAN mode (link kinds 2 and 5): every CAN message travels as one
// byte-stuffed frame whose payload is the 16-byte CanMsg record. The codec belongs to the link object, so a
// frame split over two polls is still decoded.
class FramedSerialTransport : public SerialTransport
{
public:
    static constexpr uint32_t kPayloadBytes = 16;
    // Read per poll: some 1,300 frames, 2 MB/s at the 16 ms tick, many times what a box sends on a busy bus,
    // and few enough that one poll's frames leave the window time to draw.
    static constexpr qint64 kPollBytes = 32 * 1024;

    FramedSerialTransport(QSerialPort &port, CFrameCodec &codec);

    bool carriesFrames() const override { return true; }
    bool send(const QByteArray &bytes) override;
    // Encodes the message and writes the whole frame in one write; gives the frame's length.
    qint64 sendFrame(const CanMsg &msg) override;
    // Each good frame is handed on before the next byte is decoded. Frames whose payload is not one CanMsg
    // are dropped, and a length above 8 is read as 8, the bytes the record holds.
    void poll(LinkSink &sink) override;

private:
    CFrameCodec &m_codec;
};
