#include "SerialTransport.h"

#include <QMetaEnum>
#include <QSerialPort>

SerialTransport::SerialTransport(QSerialPort &port) : m_port(port)
{
}

bool SerialTransport::open(const LinkSettings &settings)
{
    if (m_port.isOpen())
        m_port.close();
    // An error left from an earlier session would close the new link at its first tick.
    m_port.clearError();
    m_port.setPortName(settings.portName);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setBaudRate(settings.baudRate, QSerialPort::AllDirections);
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
    return m_port.write(bytes) == bytes.size();
}

qint64 SerialTransport::sendFrame(const CanMsg &msg)
{
    Q_UNUSED(msg);
    return -1;
}

QByteArray SerialTransport::readAvailable()
{
    if (!m_port.isOpen() || m_port.bytesAvailable() <= 0)
        return QByteArray();
    return m_port.read(kMaxChunkBytes);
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
    return name ? QString::fromLatin1(name) : QString::number(int(m_port.error()));
}

void SerialTransport::clearError()
{
    m_port.clearError();
}
