/*
 * Runs a Bluetooth Low Energy scan, keeps a DeviceInfo for each found device that passes isCanBox,
 * and hands the one picked from the list to the DeviceHandler. startSearch clears the handler's
 * device and the old list before the agent starts; addDevice then grows the list, and scanFinished
 * reports the outcome on finish or cancel. devices() builds "name_address" strings, which
 * connectToService later splits to find the chosen entry by its address. The finder owns the
 * DeviceInfo objects and deletes them on each new search and on destruction.
 */
#include "DeviceFinder.h"

#include "DeviceHandler.h"
#include "DeviceInfo.h"

#include <QDebug>

DeviceFinder::DeviceFinder(DeviceHandler *handler, QObject *parent)
    : BluetoothBaseClass(parent), m_deviceHandler(handler)
{
    m_discoveryAgent = new QBluetoothDeviceDiscoveryAgent(this);
    m_discoveryAgent->setLowEnergyDiscoveryTimeout(kDiscoveryTimeoutMs);
    connect(m_discoveryAgent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &DeviceFinder::addDevice);
    connect(m_discoveryAgent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, &DeviceFinder::scanError);
    connect(m_discoveryAgent, &QBluetoothDeviceDiscoveryAgent::finished, this, &DeviceFinder::scanFinished);
    // A stop, as connectToService makes, ends the scan as canceled and still goes through
    // scanFinished, so scanningChanged fires either way.
    connect(m_discoveryAgent, &QBluetoothDeviceDiscoveryAgent::canceled, this, &DeviceFinder::scanFinished);
}

DeviceFinder::~DeviceFinder()
{
    qDeleteAll(m_devices);
}

bool DeviceFinder::scanning() const
{
    return m_discoveryAgent->isActive();
}

QStringList DeviceFinder::devices()
{
    // The list is rebuilt from m_devices on every call, so it always matches the current scan;
    // objects that are not DeviceInfo are skipped.
    m_deviceNames.clear();
    for (QObject *object : std::as_const(m_devices)) {
        auto *info = qobject_cast<DeviceInfo *>(object);
        if (info)
            m_deviceNames.append(info->getName() + QLatin1Char('_') + info->getAddress());
    }
    return m_deviceNames;
}

bool DeviceFinder::isCanBox(const QBluetoothDeviceInfo &device)
{
    // A device that also offers classic Bluetooth is never a box.
    if (device.coreConfigurations() != QBluetoothDeviceInfo::LowEnergyCoreConfiguration)
        return false;
    const QString name = device.name();
    // Matching is by substring and ignores case, so any name that holds "hc" anywhere also passes.
    return name.contains(QLatin1String("KORVAN"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("HC"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("Thistlerun"), Qt::CaseInsensitive);
}

void DeviceFinder::startSearch()
{
    clearMessages();
    // The handler lets go of its device before the DeviceInfo objects it may point to are deleted
    // below.
    if (m_deviceHandler)
        m_deviceHandler->setDevice(nullptr);
    qDeleteAll(m_devices);
    m_devices.clear();
    emit devicesChanged();

    qDebug() << "Bluetooth startSearch start, supportedDiscoveryMethods"
             << QBluetoothDeviceDiscoveryAgent::supportedDiscoveryMethods();
    m_discoveryAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    emit scanningChanged();
    setInfo(tr("Scanning for devices..."));
}

void DeviceFinder::addDevice(const QBluetoothDeviceInfo &device)
{
    if (!isCanBox(device))
        return;
    m_devices.append(new DeviceInfo(device));
    setInfo(tr("Device found. Scanning more..."));
    qDebug() << "Device Name:" << device.name();
    qDebug() << "Device Addr:" << device.address().toString();
    qDebug() << "Device core:" << device.coreConfigurations();
    emit devicesChanged();
}

void DeviceFinder::scanError(QBluetoothDeviceDiscoveryAgent::Error error)
{
    if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError)
        setError(tr("The Bluetooth adaptor is powered off."));
    else if (error == QBluetoothDeviceDiscoveryAgent::InputOutputError)
        setError(tr("Writing or reading from the device resulted in an error."));
    else
        setError(tr("An unknown error has occurred."));
}

void DeviceFinder::scanFinished()
{
    if (!m_devices.isEmpty())
        setInfo(tr("Scanning done."));
    else
        setError(tr("No devices found."));
    emit scanningChanged();
    emit devicesChanged();
}

void DeviceFinder::connectToService(const QString &address)
{
    // A list entry is "name_address"; a name may itself hold "_", so only the last part counts.
    const QString wanted = address.split(QLatin1Char('_')).last();
    qDebug() << "selected device address:" << wanted;
    // The scan stops before the match is sought; when no entry has the address, the handler keeps
    // the device it had.
    m_discoveryAgent->stop();
    for (QObject *object : std::as_const(m_devices)) {
        auto *info = qobject_cast<DeviceInfo *>(object);
        if (info && info->getAddress() == wanted) {
            qDebug() << "selected device found";
            if (m_deviceHandler) {
                m_deviceHandler->setDevice(info);
                qDebug() << "selected device setted";
            }
            break;
        }
    }
    clearMessages();
}
