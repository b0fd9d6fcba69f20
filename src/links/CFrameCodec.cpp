#include "CFrameCodec.h"

CFrameCodec::CFrameCodec(uint32_t maxPayload, bool encodingEnabled)
    : m_maxPayload(maxPayload),
      m_capacity(2 * maxPayload + 2),
      m_rxBuf(new uint8_t[2 * size_t(maxPayload) + 2]()),
      // Every payload byte and the sum may be escaped, plus head and tail: 2n + 6 bytes at most.
      m_txBuf(new uint8_t[2 * size_t(maxPayload) + 6]()),
      m_encodingEnabled(encodingEnabled)
{
}

CFrameCodec::~CFrameCodec()
{
    release();
}

void CFrameCodec::release()
{
    m_rxBuf.reset();
    m_txBuf.reset();
    m_storedCount = 0;
    m_inFrame = false;
    m_escapePending = false;
}

bool CFrameCodec::needsEscape(uint8_t byte)
{
    return byte == 0xAA || byte == 0x55 || byte == 0xA5;
}

void CFrameCodec::startFrame(uint8_t byte)
{
    m_storedCount = 0;
    m_runningSum = 0;
    m_escapePending = false;
    m_inFrame = true;
    m_previous = byte;
}

bool CFrameCodec::decodeByte(uint8_t byte)
{
    if (!m_rxBuf)
        return false;

    if (byte == m_head && m_previous == m_head) {
        startFrame(byte);
        return false;
    }

    if (m_inFrame && m_storedCount >= m_capacity) {
        // The frame cannot fit: drop it and wait for the next head pair. Collecting on without a head would
        // let the following bytes pass for a frame.
        m_inFrame = false;
        m_escapePending = false;
        m_storedCount = 0;
        m_runningSum = 0;
        m_previous = byte;
        return false;
    }

    if (byte == m_tail && m_previous == m_tail) {
        if (!m_inFrame)
            return false;
        m_inFrame = false;
        m_escapePending = false;
        // The stored bytes are payload, sum byte and the first tail byte; with fewer than two there is no sum
        // byte, so the frame is refused.
        if (m_storedCount < 2) {
            m_storedCount = 0;
            m_runningSum = 0;
            return false;
        }
        const uint8_t sumByte = m_rxBuf[m_storedCount - 2];
        const uint8_t payloadSum = uint8_t(m_runningSum - m_tail - sumByte);
        m_runningSum = 0;
        return payloadSum == sumByte;
    }

    m_previous = byte;
    if (!m_inFrame)
        return false;

    if (m_escapePending) {
        m_escapePending = false;
        m_rxBuf[m_storedCount++] = byte;
        m_runningSum = uint8_t(m_runningSum + byte);
        // An escaped head or tail byte must never pair with the byte after it.
        m_previous = m_escape;
    } else if (byte == m_escape) {
        m_escapePending = true;
    } else {
        m_rxBuf[m_storedCount++] = byte;
        m_runningSum = uint8_t(m_runningSum + byte);
    }
    return false;
}

uint32_t CFrameCodec::encode(const uint8_t *payload, uint32_t count)
{
    if (!payload || !m_encodingEnabled || !m_txBuf || count > m_maxPayload)
        return 0;

    uint8_t *out = m_txBuf.get();
    uint32_t length = 0;
    out[length++] = m_head;
    out[length++] = m_head;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = payload[i];
        if (needsEscape(c))
            out[length++] = m_escape;
        out[length++] = c;
        sum = uint8_t(sum + c);
    }
    if (needsEscape(sum))
        out[length++] = m_escape;
    out[length++] = sum;
    out[length++] = m_tail;
    out[length++] = m_tail;
    return length;
}
