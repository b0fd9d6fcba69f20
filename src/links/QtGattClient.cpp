/*
 * Puts a Qt Bluetooth low-energy controller and one of its service objects behind the GattClient
 * interface, re-emitting their signals as the client's own. The expected order is connectToDevice,
 * discoverServices, openService, discoverServiceDetails, then takeNotificationDescriptor before
 * writeNotificationDescriptor. Every call returns early, or gives false or a default value, when
 * the controller or service it needs is absent. Results come back through signals, not return
 * values.
 */
#include "QtGattClient.h"

#include <QDebug>

QtGattClient::QtGattClient(QObject *parent) : GattClient(parent)
{
}

void QtGattClient::connectToDevice(const QBluetoothDeviceInfo &device, int remoteAddressType)
{
    // Connecting again first tears down the previous controller, so its late signals never reach
    // this client.
    dropController();
    // Parented to this client, so it is deleted with the client if dropController has not already
    // deleted it.
    m_control = QLowEnergyController::createCentral(device, this);
    // The int is cast straight to Qt's enum, so the caller must pass a valid RemoteAddressType
    // value.
    m_control->setRemoteAddressType(QLowEnergyController::RemoteAddressType(remoteAddressType));
    connect(m_control, &QLowEnergyController::serviceDiscovered, this, &GattClient::serviceDiscovered);
    connect(m_control, &QLowEnergyController::discoveryFinished, this, &GattClient::discoveryFinished);
    connect(m_control, &QLowEnergyController::errorOccurred, this, &GattClient::errorOccurred);
    connect(m_control, &QLowEnergyController::connected, this, &GattClient::connected);
    connect(m_control, &QLowEnergyController::disconnected, this, &GattClient::disconnected);
    // The outcome arrives later through connected or errorOccurred, not from this call.
    m_control->connectToDevice();
}

void QtGattClient::disconnectFromDevice()
{
    if (m_control)
        m_control->disconnectFromDevice();
}

void QtGattClient::dropController()
{
    if (!m_control)
        return;
    // The controller may be the sender of the signal being handled: it goes at the next event-loop turn,
    // and says nothing more from now on.
    disconnect(m_control, nullptr, this, nullptr);
    m_control->disconnectFromDevice();
    m_control->deleteLater();
    m_control = nullptr;
}

void QtGattClient::discoverServices()
{
    if (m_control)
        m_control->discoverServices();
}

bool QtGattClient::openService(const QBluetoothUuid &uuid)
{
    // The old service is dropped even when there is no controller, so a failed open leaves
    // hasService false.
    dropService();
    if (!m_control)
        return false;
    // Qt gives null here when the controller has not discovered this uuid.
    m_service = m_control->createServiceObject(uuid, this);
    if (!m_service)
        return false;
    connect(m_service, &QLowEnergyService::stateChanged, this, &GattClient::serviceStateChanged);
    connect(m_service, &QLowEnergyService::characteristicChanged, this,
            [this](const QLowEnergyCharacteristic &characteristic, const QByteArray &value) {
                emit characteristicChanged(characteristic.uuid(), value);
            });
    connect(m_service, &QLowEnergyService::descriptorWritten, this,
            [this](const QLowEnergyDescriptor &descriptor, const QByteArray &value) {
                // A default descriptor is invalid, so nothing is forwarded until
                // takeNotificationDescriptor finds one, and writes to other descriptors are
                // ignored.
                if (descriptor.isValid() && descriptor == m_notificationDesc)
                    emit notificationDescriptorWritten(value);
            });
    return true;
}

void QtGattClient::dropService()
{
    if (!m_service)
        return;
    // The confirmation of the descriptor write that ends a connection comes from this very service.
    disconnect(m_service, nullptr, this, nullptr);
    m_service->deleteLater();
    m_service = nullptr;
}

void QtGattClient::discoverServiceDetails()
{
    if (m_service)
        m_service->discoverDetails(QLowEnergyService::FullDiscovery);
}

QLowEnergyService::ServiceState QtGattClient::serviceState() const
{
    // Without a service object the state is InvalidService and the error is UnknownError.
    return m_service ? m_service->state() : QLowEnergyService::InvalidService;
}

QLowEnergyService::ServiceError QtGattClient::serviceError() const
{
    return m_service ? m_service->error() : QLowEnergyService::UnknownError;
}

bool QtGattClient::hasCharacteristic(const QBluetoothUuid &uuid) const
{
    return m_service && m_service->characteristic(uuid).isValid();
}

bool QtGattClient::takeNotificationDescriptor(const QBluetoothUuid &charUuid)
{
    // Cleared first so that a failed lookup never leaves a stale descriptor from an earlier
    // characteristic.
    m_notificationDesc = QLowEnergyDescriptor();
    if (!m_service)
        return false;
    // An unknown characteristic uuid gives an invalid characteristic, whose descriptor is invalid
    // as well, so the call returns false.
    m_notificationDesc = m_service->characteristic(charUuid).descriptor(
        QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    qDebug() << m_notificationDesc.type() << "uuid:" << m_notificationDesc.uuid() << "name:"
             << m_notificationDesc.name() << "v:" << m_notificationDesc.value();
    return m_notificationDesc.isValid();
}

QByteArray QtGattClient::notificationDescriptorValue() const
{
    return m_notificationDesc.isValid() ? m_notificationDesc.value() : QByteArray();
}

void QtGattClient::writeNotificationDescriptor(const QByteArray &value)
{
    // The confirmation comes back as notificationDescriptorWritten through the descriptorWritten
    // handler set up in openService.
    if (m_service && m_notificationDesc.isValid())
        m_service->writeDescriptor(m_notificationDesc, value);
}

void QtGattClient::writeCharacteristic(const QBluetoothUuid &charUuid, const QByteArray &value, bool withResponse)
{
    if (!m_service)
        return;
    const QLowEnergyCharacteristic characteristic = m_service->characteristic(charUuid);
    m_service->writeCharacteristic(characteristic, value,
                                   withResponse ? QLowEnergyService::WriteWithResponse
                                                : QLowEnergyService::WriteWithoutResponse);
}
