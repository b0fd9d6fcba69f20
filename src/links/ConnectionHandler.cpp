/*
 * Reports whether the default local Bluetooth adapter is usable, and turns every host mode change
 * into deviceChanged so all its properties refresh together.
 */
#include "ConnectionHandler.h"

ConnectionHandler::ConnectionHandler(QObject *parent) : QObject(parent)
{
    connect(&m_localDevice, &QBluetoothLocalDevice::hostModeStateChanged, this, &ConnectionHandler::hostModeChanged);
}

bool ConnectionHandler::alive() const
{
    return m_localDevice.isValid() && m_localDevice.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

void ConnectionHandler::hostModeChanged(QBluetoothLocalDevice::HostMode mode)
{
    Q_UNUSED(mode);
    emit deviceChanged();
}
