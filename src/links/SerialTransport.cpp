/*
 * Drives a QSerialPort owned elsewhere as a raw byte link: open sets 8 data bits, the baud rate
 * and a capped read buffer, send writes bytes unchanged, and each poll hands at most one chunk to
 * the LinkSink. Frames are not carried, so sendFrame returns -1. Errors come from the port and are
 * named through Qt's meta-enum.
 */
#include "SerialTransport.h"

#include <QDebug>
#include <QMetaEnum>
#include <QSerialPort>

SerialTransport::SerialTransport(QSerialPort &port) : m_port(port)
{
}

// Any earlier session is closed first so the new settings apply, and m_fullReported is reset so a
// buffer overflow is logged again after this open.
bool SerialTransport::open(const LinkSettings &settings)
{
    if (m_port.isOpen())
        m_port.close();
    // An error left from an earlier session would close the new link at its first tick.
    m_port.clearError();
    m_port.setPortName(settings.portName);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setBaudRate(settings.baudRate, QSerialPort::AllDirections);
    m_port.setReadBufferSize(kReadBufferBytes);
    m_fullReported = false;
    return m_port.open(QIODevice::ReadWrite);
}

void SerialTransport::close()
{
    m_port.close();
}

bool SerialTransport::isOpen() const
{
    return m_port.isOpen();
}

bool SerialTransport::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    // A partial write reports failure; empty input succeeds without touching the port.
    return m_port.write(bytes) == bytes.size();
}

qint64 SerialTransport::sendFrame(const CanMsg &msg)
{
    Q_UNUSED(msg);
    return -1;
}

QByteArray SerialTransport::readAvailable(qint64 maxBytes)
{
    if (!m_port.isOpen())
        return QByteArray();
    const qint64 waiting = m_port.bytesAvailable();
    if (waiting <= 0)
        return QByteArray();
    // Logged once per open, e.g. 262144 waiting bytes reach kReadBufferBytes (256 * 1024).
    if (waiting >= kReadBufferBytes && !m_fullReported) {
        m_fullReported = true;
        qWarning() << "serial receive buffer full:" << m_port.portName() << "sends faster than the link reads,"
                   << waiting << "bytes wait; later bytes wait in the port or are lost there";
    }
    // Takes at most maxBytes (4096 by default); the rest waits for the next poll.
    return m_port.read(maxBytes);
}

void SerialTransport::poll(LinkSink &sink)
{
    const QByteArray chunk = readAvailable();
    if (!chunk.isEmpty())
        sink.chunkReceived(chunk);
}

bool SerialTransport::hasError() const
{
    return m_port.error() != QSerialPort::NoError;
}

QString SerialTransport::errorString() const
{
    const QMetaEnum errors = QMetaEnum::fromType<QSerialPort::SerialPortError>();
    const char *name = errors.valueToKey(m_port.error());
    // Falls back to the numeric value when the enumerator has no name.
    return name ? QString::fromLatin1(name) : QString::number(int(m_port.error()));
}

void SerialTransport::clearError()
{
    m_port.clearError();
}
