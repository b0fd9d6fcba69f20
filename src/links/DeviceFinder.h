#pragma once

#include "BluetoothBaseClass.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QList>
#include <QStringList>

class DeviceHandler;

// Searches for Bluetooth LE CAN boxes (5 s), lists those whose names mark them as boxes, and hands the chosen
// one to the device handler.
class DeviceFinder : public BluetoothBaseClass
{
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QStringList devices READ devices NOTIFY devicesChanged)

public:
    static constexpr int kDiscoveryTimeoutMs = 5000;

    explicit DeviceFinder(DeviceHandler *handler, QObject *parent = nullptr);
    ~DeviceFinder() override;

    bool scanning() const;
    // One entry per listed device: its name, "_" and its address text.
    QStringList devices();

    // A pure Bluetooth LE device whose name contains "KORVAN", "HC" or "Thistlerun", in any case.
    static bool isCanBox(const QBluetoothDeviceInfo &device);

signals:
    void scanningChanged();
    void devicesChanged();

public slots:
    void startSearch();
    void connectToService(const QString &address);

private slots:
    void addDevice(const QBluetoothDeviceInfo &device);
    void scanError(QBluetoothDeviceDiscoveryAgent::Error error);
    void scanFinished();

private:
    DeviceHandler *m_deviceHandler = nullptr;  // not owned
    QBluetoothDeviceDiscoveryAgent *m_discoveryAgent = nullptr;
    QList<QObject *> m_devices;                // DeviceInfo objects of the current search, owned
    QStringList m_deviceNames;
};
