#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QByteArray>
#include <QLowEnergyService>
#include <QObject>

// The GATT central operations the Bluetooth LE device handler needs, one controller and one service at a
// time. QtGattClient does them through Qt Bluetooth; tests put a recording fake in its place and drive the
// handler's steps with plain data.
class GattClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~GattClient() override = default;

    // Creates the controller for the device (dropping any old one) and starts connecting.
    virtual void connectToDevice(const QBluetoothDeviceInfo &device, int remoteAddressType) = 0;
    virtual bool hasController() const = 0;
    // Disconnects from the device and keeps the controller.
    virtual void disconnectFromDevice() = 0;
    // Disconnects and deletes the controller.
    virtual void dropController() = 0;
    virtual void discoverServices() = 0;

    // Makes the service object of a service the device offers (the old one is deleted first); false when
    // the device has no such service.
    virtual bool openService(const QBluetoothUuid &uuid) = 0;
    virtual bool hasService() const = 0;
    virtual void dropService() = 0;
    virtual void discoverServiceDetails() = 0;
    virtual QLowEnergyService::ServiceState serviceState() const = 0;
    virtual QLowEnergyService::ServiceError serviceError() const = 0;

    virtual bool hasCharacteristic(const QBluetoothUuid &uuid) const = 0;
    // Takes the Client Characteristic Configuration descriptor of a characteristic as the one the next
    // descriptor calls use; false when there is none.
    virtual bool takeNotificationDescriptor(const QBluetoothUuid &charUuid) = 0;
    virtual QByteArray notificationDescriptorValue() const = 0;
    virtual void writeNotificationDescriptor(const QByteArray &value) = 0;
    virtual void writeCharacteristic(const QBluetoothUuid &charUuid, const QByteArray &value,
                                     bool withResponse) = 0;

signals:
    void connected();
    void disconnected();
    void errorOccurred();
    void serviceDiscovered(const QBluetoothUuid &uuid);
    void discoveryFinished();
    void serviceStateChanged(QLowEnergyService::ServiceState state);
    void characteristicChanged(const QBluetoothUuid &charUuid, const QByteArray &value);
    // A write of the notification descriptor taken last was confirmed.
    void notificationDescriptorWritten(const QByteArray &value);
};
