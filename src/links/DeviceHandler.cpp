#include "DeviceHandler.h"

#include <QDebug>

DeviceHandler::DeviceHandler(QObject *parent) : BluetoothBaseClass(parent) {}

void DeviceHandler::setDevice(DeviceInfo *device)
{
    clearMessages();
    m_currentDevice = device;
}

bool DeviceHandler::alive() const
{
    return false;
}

void DeviceHandler::disconnectService()
{
    m_rcvLen = 0;
}

bool DeviceHandler::write(const QByteArray &bytes)
{
    if (!alive()) {
        qWarning() << "DeviceHandler::write: no Bluetooth LE connection, dropped" << bytes.size() << "bytes";
        return false;
    }
    return false;
}

bool DeviceHandler::write(const char *data, int length)
{
    return write(QByteArray(data, length > 0 ? length : 0));
}

bool DeviceHandler::write(const unsigned char *data, int length)
{
    return write(reinterpret_cast<const char *>(data), length);
}

void DeviceHandler::sendTest()
{
    setError(tr("Cannot connect to remote device."));
}
