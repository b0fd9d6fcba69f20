/*
 * Keeps one discovered device's QBluetoothDeviceInfo inside a QObject, so that a list of these
 * objects can show each name and address as a property; every getter reads the stored record.
 */
#pragma once

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QObject>
#include <QString>

// One discovered Bluetooth LE device, as the finder lists it.
class DeviceInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceName READ getName NOTIFY deviceChanged)
    Q_PROPERTY(QString deviceAddress READ getAddress NOTIFY deviceChanged)

public:
    explicit DeviceInfo(const QBluetoothDeviceInfo &device);

    // Returns the record by value; DeviceHandler connects with it.
    QBluetoothDeviceInfo getDevice() const { return m_device; }
    void setDevice(const QBluetoothDeviceInfo &device);
    QString getName() const { return m_device.name(); }
    QString getAddress() const { return m_device.address().toString(); }
    QBluetoothAddress address() const { return m_device.address(); }

signals:
    // Both properties notify through this one signal.
    void deviceChanged();

private:
    QBluetoothDeviceInfo m_device;
};
