#include "DeviceFinder.h"

#include "DeviceHandler.h"
#include "DeviceInfo.h"

#include <QDebug>

DeviceFinder::DeviceFinder(DeviceHandler *handler, QObject *parent)
    : BluetoothBaseClass(parent), m_deviceHandler(handler)
{
}

DeviceFinder::~DeviceFinder()
{
    qDeleteAll(m_devices);
}

QStringList DeviceFinder::devices()
{
    m_deviceNames.clear();
    for (QObject *object : std::as_const(m_devices)) {
        auto *info = qobject_cast<DeviceInfo *>(object);
        if (info)
            m_deviceNames.append(info->getName() + QLatin1Char('_') + info->getAddress());
    }
    return m_deviceNames;
}

void DeviceFinder::startSearch()
{
    clearMessages();
    if (m_deviceHandler)
        m_deviceHandler->setDevice(nullptr);
    qDeleteAll(m_devices);
    m_devices.clear();
    emit devicesChanged();
    setError(tr("No devices found."));
    emit scanningChanged();
}

void DeviceFinder::connectToService(const QString &address)
{
    const QString wanted = address.split(QLatin1Char('_')).last();
    qDebug() << "selected device address:" << wanted;
    for (QObject *object : std::as_const(m_devices)) {
        auto *info = qobject_cast<DeviceInfo *>(object);
        if (info && info->getAddress() == wanted) {
            if (m_deviceHandler)
                m_deviceHandler->setDevice(info);
            break;
        }
    }
    clearMessages();
}
