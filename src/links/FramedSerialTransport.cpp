/*
 * Sends each CanMsg as one frame encoded by the shared codec, and feeds every received byte to the
 * same codec; each complete 16-byte payload is copied back into a CanMsg and handed to the sink.
 */
#include "FramedSerialTransport.h"

#include "CFrameCodec.h"

#include <QSerialPort>

#include <cstring>

FramedSerialTransport::FramedSerialTransport(QSerialPort &port, CFrameCodec &codec)
    : SerialTransport(port), m_codec(codec)
{
}

bool FramedSerialTransport::send(const QByteArray &bytes)
{
    // This link takes only CAN messages, so plain bytes are refused.
    Q_UNUSED(bytes);
    return false;
}

qint64 FramedSerialTransport::sendFrame(const CanMsg &msg)
{
    static_assert(sizeof(CanMsg) == kPayloadBytes, "the frame payload is one CanMsg");
    const uint32_t length = m_codec.encode(reinterpret_cast<const uint8_t *>(&msg), kPayloadBytes);
    // An encoded length of 0 means no frame was made, which is reported as a refusal.
    if (length == 0)
        return -1;
    const qint64 written = port().write(reinterpret_cast<const char *>(m_codec.txBuffer()), qint64(length));
    // A short write also counts as a refusal.
    return written == qint64(length) ? written : -1;
}

void FramedSerialTransport::poll(LinkSink &sink)
{
    const QByteArray bytes = readAvailable(kPollBytes);
    for (char byte : bytes) {
        // Until the codec reports a whole frame, each byte only advances its decoding state.
        if (!m_codec.decodeByte(uint8_t(byte)))
            continue;
        if (m_codec.payloadLength() != kPayloadBytes)
            continue;
        CanMsg msg;
        std::memcpy(&msg, m_codec.rxBuffer(), kPayloadBytes);
        sink.frameReceived(msg);
    }
}
