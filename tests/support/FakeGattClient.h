#pragma once

#include "GattClient.h"

#include <QList>
#include <QStringList>

// A GATT client that records what the device handler asks of it and lets the test play the box: each
// operation appends one line to `calls`; the test emits the client's signals (or uses the helpers) to walk
// the handler through a connection with plain data.
class FakeGattClient : public GattClient
{
    Q_OBJECT

public:
    using GattClient::GattClient;

    // What the device offers.
    QList<QBluetoothUuid> services{QBluetoothUuid(QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb"))};
    bool characteristicPresent = true;
    bool descriptorPresent = true;

    QStringList calls;                   // e.g. "connect AA:BB:CC:DD:EE:FF 0", "openService {uuid}"
    QList<QByteArray> writes;            // characteristic writes, in order
    QList<bool> writesWithResponse;
    QByteArray descriptorValue;          // the notification descriptor's value as the box confirmed it
    QList<QByteArray> pendingDescriptorWrites;
    QLowEnergyService::ServiceState state = QLowEnergyService::InvalidService;
    QLowEnergyService::ServiceError error = QLowEnergyService::NoError;
    bool controller = false;
    bool service = false;

    // Connected, the wanted service seen, scan done, details discovered: the handler is then ready.
    void runToReady(const QBluetoothUuid &serviceUuid);
    // The box confirms the descriptor writes made so far.
    void confirmDescriptorWrites();
    // The connection drops: the service becomes invalid and the controller says so.
    void dropConnection();

    void connectToDevice(const QBluetoothDeviceInfo &device, int remoteAddressType) override;
    bool hasController() const override { return controller; }
    void disconnectFromDevice() override { calls << QStringLiteral("disconnect"); }
    void dropController() override;
    void discoverServices() override { calls << QStringLiteral("discoverServices"); }
    bool openService(const QBluetoothUuid &uuid) override;
    bool hasService() const override { return service; }
    void dropService() override;
    void discoverServiceDetails() override { calls << QStringLiteral("discoverDetails"); }
    QLowEnergyService::ServiceState serviceState() const override { return state; }
    QLowEnergyService::ServiceError serviceError() const override { return error; }
    bool hasCharacteristic(const QBluetoothUuid &uuid) const override;
    bool takeNotificationDescriptor(const QBluetoothUuid &charUuid) override;
    QByteArray notificationDescriptorValue() const override { return descriptorValue; }
    void writeNotificationDescriptor(const QByteArray &value) override;
    void writeCharacteristic(const QBluetoothUuid &charUuid, const QByteArray &value, bool withResponse) override;
};
