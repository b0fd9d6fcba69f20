/*
 * Plays a GATT client for the device handler by logging each requested operation as one text line
 * in `calls` and keeping flags (controller, service, state, error) that the overrides report back.
 * The helper methods emit the client's signals in place of the device. openService succeeds only
 * for UUIDs listed in `services`. Descriptor writes wait until confirmDescriptorWrites.
 */
#include "FakeGattClient.h"

#include <QBluetoothAddress>

void FakeGattClient::runToReady(const QBluetoothUuid &serviceUuid)
{
    // Order of a normal connection: connected, service found, scan done, then two state changes
    // ending in RemoteServiceDiscovered.
    emit connected();
    emit serviceDiscovered(serviceUuid);
    emit discoveryFinished();
    // The state is set before each emit, so a slot that reads serviceState sees the new value.
    state = QLowEnergyService::RemoteServiceDiscovering;
    emit serviceStateChanged(state);
    state = QLowEnergyService::RemoteServiceDiscovered;
    emit serviceStateChanged(state);
}

void FakeGattClient::confirmDescriptorWrites()
{
    // Copied and cleared before emitting, so a write made from a slot waits for the next
    // confirmation; the last value confirmed is kept as descriptorValue.
    const QList<QByteArray> confirmed = pendingDescriptorWrites;
    pendingDescriptorWrites.clear();
    for (const QByteArray &value : confirmed) {
        descriptorValue = value;
        emit notificationDescriptorWritten(value);
    }
}

void FakeGattClient::dropConnection()
{
    // Set before the signal so the handler sees the failure; the controller and service flags are
    // left as they are.
    state = QLowEnergyService::InvalidService;
    error = QLowEnergyService::UnknownError;
    emit disconnected();
}

void FakeGattClient::connectToDevice(const QBluetoothDeviceInfo &device, int remoteAddressType)
{
    controller = true;
    // Each connection starts from an invalid service without an error.
    state = QLowEnergyService::InvalidService;
    error = QLowEnergyService::NoError;
    calls << QStringLiteral("connect %1 %2").arg(device.address().toString()).arg(remoteAddressType);
}

void FakeGattClient::dropController()
{
    calls << QStringLiteral("dropController");
    controller = false;
}

bool FakeGattClient::openService(const QBluetoothUuid &uuid)
{
    calls << QStringLiteral("openService ") + uuid.toString(QUuid::WithoutBraces);
    // Fails for any UUID not listed in `services`.
    service = services.contains(uuid);
    return service;
}

void FakeGattClient::dropService()
{
    calls << QStringLiteral("dropService");
    service = false;
    state = QLowEnergyService::InvalidService;
}

bool FakeGattClient::hasCharacteristic(const QBluetoothUuid &uuid) const
{
    // Every UUID counts as present; the answer depends only on the flag and an open service.
    Q_UNUSED(uuid);
    return service && characteristicPresent;
}

bool FakeGattClient::takeNotificationDescriptor(const QBluetoothUuid &charUuid)
{
    calls << QStringLiteral("takeDescriptor ") + charUuid.toString(QUuid::WithoutBraces);
    // Recorded even when it fails.
    return service && descriptorPresent;
}

void FakeGattClient::writeNotificationDescriptor(const QByteArray &value)
{
    // Logged as hex: bytes 01 00 give "0100".
    calls << QStringLiteral("writeDescriptor ") + QString::fromLatin1(value.toHex());
    pendingDescriptorWrites.append(value);
}

void FakeGattClient::writeCharacteristic(const QBluetoothUuid &charUuid, const QByteArray &value, bool withResponse)
{
    calls << QStringLiteral("write %1 %2 %3")
                 .arg(charUuid.toString(QUuid::WithoutBraces), QString::fromLatin1(value.toHex()),
                      withResponse ? QStringLiteral("response") : QStringLiteral("noresponse"));
    // Parallel lists: the same index gives a write and its response mode.
    writes.append(value);
    writesWithResponse.append(withResponse);
}
