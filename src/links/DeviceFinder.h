#pragma once

#include "BluetoothBaseClass.h"

#include <QList>
#include <QStringList>

class DeviceHandler;

// Searches for Bluetooth LE CAN boxes and hands the chosen one to the device handler. The discovery itself
// is not in place yet: a search reports that nothing was found.
class DeviceFinder : public BluetoothBaseClass
{
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QStringList devices READ devices NOTIFY devicesChanged)

public:
    explicit DeviceFinder(DeviceHandler *handler, QObject *parent = nullptr);
    ~DeviceFinder() override;

    bool scanning() const { return false; }
    QStringList devices();

signals:
    void scanningChanged();
    void devicesChanged();

public slots:
    void startSearch();
    void connectToService(const QString &address);

private:
    DeviceHandler *m_deviceHandler = nullptr;  // not owned
    QList<QObject *> m_devices;                // DeviceInfo objects of the current search, owned
    QStringList m_deviceNames;
};
