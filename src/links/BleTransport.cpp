/*
 * Presents the Bluetooth LE box as a byte link. Opening and closing go through the finder and the
 * handler, and poll drains the handler's receive buffer.
 */
#include "BleTransport.h"

#include "DeviceFinder.h"
#include "DeviceHandler.h"

// The members are references to the owner's pointers, so pointers assigned after construction are
// still seen here.
BleTransport::BleTransport(DeviceHandler *const &handler, DeviceFinder *const &finder)
    : m_handler(handler), m_finder(finder)
{
}

bool BleTransport::open(const LinkSettings &settings)
{
    // Returns false with no finder; true means only that a connection was started.
    if (!m_finder)
        return false;
    m_finder->connectToService(settings.address);
    return true;
}

void BleTransport::close()
{
    if (m_handler)
        m_handler->disconnectService();
}

bool BleTransport::isOpen() const
{
    return m_handler && m_handler->alive();
}

bool BleTransport::send(const QByteArray &bytes)
{
    return m_handler && m_handler->write(bytes);
}

// The box carries bytes only, so CAN messages are always refused with -1.
qint64 BleTransport::sendFrame(const CanMsg &msg)
{
    Q_UNUSED(msg);
    return -1;
}

void BleTransport::poll(LinkSink &sink)
{
    // When nothing has arrived since the last poll, the sink is not called.
    if (!m_handler || m_handler->m_rcvLen == 0)
        return;
    const QByteArray chunk(reinterpret_cast<const char *>(m_handler->m_rcvBuf), m_handler->m_rcvLen);
    sink.chunkReceived(chunk);
    // Emptied after the receivers had it, as the mailbox contract says.
    m_handler->m_rcvLen = 0;
}
