/*
 * Records what is sent and hands queued chunks, then queued messages, to the sink on each poll.
 * The test sets the result of open and the byte count sendFrame reports.
 */
#include "FakeTransport.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool FakeTransport::open(const LinkSettings &settings)
{
    ++openCount;
    lastSettings = settings;
    // A failed open still counts and keeps its settings, but leaves the link closed.
    m_open = m_opens;
    return m_open;
}

bool FakeTransport::send(const QByteArray &bytes)
{
    // Does not check whether the link is open; only a CAN-carrying fake refuses bytes.
    if (m_frames)
        return false;
    sentBytes.append(bytes);
    return true;
}

qint64 FakeTransport::sendFrame(const CanMsg &msg)
{
    // A byte count of -1 refuses frames without recording them; otherwise each frame is recorded
    // and the set count (21 by default) is returned.
    if (!m_frames || m_frameWireBytes < 0)
        return -1;
    sentFrames.append(msg);
    return m_frameWireBytes;
}

void FakeTransport::queueFrame(uint32_t id, const QByteArray &data, bool extended, bool remote)
{
    CanMsg msg;
    msg.id = id;
    // Data longer than 8 bytes is cut to 8.
    msg.length = uint8_t(std::min<qsizetype>(data.size(), 8));
    std::memcpy(msg.data, data.constData(), msg.length);
    msg.extended = extended ? 1 : 0;
    msg.remote = remote ? 1 : 0;
    m_msgs.append(msg);
}

void FakeTransport::poll(LinkSink &sink)
{
    ++pollCount;
    // Taken out first: the sink may queue more while it is being called.
    const QList<QByteArray> chunks = std::exchange(m_chunks, {});
    const QList<CanMsg> msgs = std::exchange(m_msgs, {});
    for (const QByteArray &chunk : chunks)
        sink.chunkReceived(chunk);
    for (const CanMsg &msg : msgs)
        sink.frameReceived(msg);
}
