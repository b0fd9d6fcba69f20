/*
 * Declares the Qt-backed client. The controller and service pointers stay null until created, and
 * hasController and hasService report only that.
 */
#pragma once

#include "GattClient.h"

#include <QLowEnergyController>
#include <QLowEnergyDescriptor>

// GattClient through Qt Bluetooth: one QLowEnergyController and one QLowEnergyService, both its children.
class QtGattClient : public GattClient
{
    Q_OBJECT

public:
    explicit QtGattClient(QObject *parent = nullptr);

    void connectToDevice(const QBluetoothDeviceInfo &device, int remoteAddressType) override;
    bool hasController() const override { return m_control != nullptr; }
    void disconnectFromDevice() override;
    void dropController() override;
    void discoverServices() override;

    bool openService(const QBluetoothUuid &uuid) override;
    bool hasService() const override { return m_service != nullptr; }
    void dropService() override;
    void discoverServiceDetails() override;
    QLowEnergyService::ServiceState serviceState() const override;
    QLowEnergyService::ServiceError serviceError() const override;

    bool hasCharacteristic(const QBluetoothUuid &uuid) const override;
    bool takeNotificationDescriptor(const QBluetoothUuid &charUuid) override;
    QByteArray notificationDescriptorValue() const override;
    void writeNotificationDescriptor(const QByteArray &value) override;
    void writeCharacteristic(const QBluetoothUuid &charUuid, const QByteArray &value, bool withResponse) override;

private:
    // Null before connectToDevice and after dropController; each connect replaces it.
    QLowEnergyController *m_control = nullptr;
    // Created from m_control by openService; null when that failed and after dropService.
    QLowEnergyService *m_service = nullptr;
    // The Client Characteristic Configuration descriptor of the characteristic last given to
    // takeNotificationDescriptor; invalid when none was found.
    QLowEnergyDescriptor m_notificationDesc;
};
