#pragma once

#include "CanMsg.h"
#include "LinkTransport.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A link that records what is sent and hands over, at the next poll, what the test queued. It plays either a
// byte-stream link or a CAN link (carriesFrames), and can be made to report an error.
class FakeTransport : public LinkTransport
{
public:
    explicit FakeTransport(bool carriesFrames = false) : m_frames(carriesFrames) {}

    bool open(const LinkSettings &settings) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }

    bool carriesFrames() const override { return m_frames; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    void poll(LinkSink &sink) override;

    bool hasError() const override { return !m_error.isEmpty(); }
    QString errorString() const override { return m_error; }
    void clearError() override { m_error.clear(); }

    // What was sent, in order.
    QList<QByteArray> sentBytes;
    QList<CanMsg> sentFrames;
    // How many times poll ran, and the settings of the last open.
    int pollCount = 0;
    int openCount = 0;
    LinkSettings lastSettings;

    // Handed to the sink at the next poll: every queued chunk, then every queued message, in queue order.
    void queueChunk(const QByteArray &bytes) { m_chunks.append(bytes); }
    void queueFrame(const CanMsg &msg) { m_msgs.append(msg); }
    void queueFrame(uint32_t id, const QByteArray &data, bool extended = false, bool remote = false);

    void setCarriesFrames(bool frames) { m_frames = frames; }
    void setOpenResult(bool opens) { m_opens = opens; }
    // The bytes sendFrame reports as written for one frame; -1 makes it refuse every frame.
    void setFrameWireBytes(qint64 bytes) { m_frameWireBytes = bytes; }
    void setError(const QString &error) { m_error = error; }

private:
    bool m_frames = false;
    bool m_open = false;
    bool m_opens = true;
    qint64 m_frameWireBytes = 21;
    QString m_error;
    QList<QByteArray> m_chunks;
    QList<CanMsg> m_msgs;
};
