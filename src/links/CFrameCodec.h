#pragma once

#include <cstdint>
#include <memory>

// The byte-stuffed frame of the serial CAN boxes: head 0xAA 0xAA, the escaped payload, the escaped 8-bit sum
// of the payload, tail 0x55 0x55. Bytes 0xAA, 0x55 and 0xA5 inside the frame are preceded by the escape 0xA5.
// There is no length field; a frame ends at its tail pair.
//
// Pure: bytes in, bytes out. Both buffers are allocated once, so neither direction allocates per frame.
class CFrameCodec
{
public:
    CFrameCodec(uint32_t maxPayload, bool encodingEnabled);
    ~CFrameCodec();

    CFrameCodec(const CFrameCodec &) = delete;
    CFrameCodec &operator=(const CFrameCodec &) = delete;

    // Frees both buffers. Afterwards the codec decodes and encodes nothing; calling it twice is harmless.
    void release();

    // Feeds one received byte. True when this byte completed a frame whose sum is good; the payload then lies
    // at the start of rxBuffer(), payloadLength() bytes long, until the next byte is fed.
    bool decodeByte(uint8_t byte);

    // Builds the frame of `count` payload bytes in the transmit buffer and returns its length. Returns 0 and
    // builds nothing for a null payload, with encoding disabled, or for more than the maximum payload.
    uint32_t encode(const uint8_t *payload, uint32_t count);

    const uint8_t *rxBuffer() const { return m_rxBuf.get(); }
    uint32_t payloadLength() const { return m_storedCount >= 2 ? m_storedCount - 2 : 0; }
    const uint8_t *txBuffer() const { return m_txBuf.get(); }
    uint32_t capacity() const { return m_capacity; }
    uint32_t maxPayload() const { return m_maxPayload; }

private:
    static bool needsEscape(uint8_t byte);
    void startFrame(uint8_t byte);

    const uint8_t m_head = 0xAA;
    const uint8_t m_tail = 0x55;
    const uint8_t m_escape = 0xA5;
    uint32_t m_maxPayload = 0;
    uint32_t m_capacity = 0;  // bytes in the receive buffer: 2 x maximum payload + 2
    std::unique_ptr<uint8_t[]> m_rxBuf;
    std::unique_ptr<uint8_t[]> m_txBuf;  // sized for the longest frame: 2 x maximum payload + 6
    bool m_encodingEnabled = false;
    uint32_t m_storedCount = 0;
    uint8_t m_runningSum = 0;
    bool m_escapePending = false;
    bool m_inFrame = false;
    uint8_t m_previous = 0;
};
