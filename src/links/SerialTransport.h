#pragma once

#include "LinkTransport.h"

class QSerialPort;

// A serial port that carries bytes as they are (link kinds 1 and 4). The port belongs to the link object; the
// transport only drives it, so the framed transport of the same port can take over without a re-open.
//
// The port holds at most kReadBufferBytes that the polls have not taken yet: a sender faster than the polls
// then waits (a pseudo-terminal holds it back) or loses bytes in the system's driver, and the program's
// memory does not grow with it. The first time the buffer fills after an open is logged.
class SerialTransport : public LinkTransport
{
public:
    static constexpr qint64 kMaxChunkBytes = 4096;  // per poll; the rest waits for the next poll
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    explicit SerialTransport(QSerialPort &port);

    bool open(const LinkSettings &settings) override;
    void close() override;
    bool isOpen() const override;

    bool carriesFrames() const override { return false; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    void poll(LinkSink &sink) override;

    bool hasError() const override;
    // The name of the port's error enumerator, such as "ResourceError".
    QString errorString() const override;
    void clearError() override;

protected:
    // What arrived since the last poll, at most `maxBytes`; empty when nothing did.
    QByteArray readAvailable(qint64 maxBytes = kMaxChunkBytes);
    QSerialPort &port() { return m_port; }

private:
    QSerialPort &m_port;
    bool m_fullReported = false;  // since the open
};
