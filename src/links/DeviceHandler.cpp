/*
 * Drives one Bluetooth LE box connection through a GattClient as a chain of signal-driven steps.
 * setDevice picks the service and characteristic UUIDs from the device name and connects. The
 * connected signal starts service discovery, serviceScanDone opens the matching service and asks
 * for its details, and once those are discovered the handler switches notifications on and writes
 * the transparent-mode command. Notification values of the data characteristic are appended to
 * m_rcvBuf and announced by rcvBytesWaiting, while writes go to the same characteristic.
 * Disconnecting turns notifications off first when they are on, and then finishes in
 * descriptorWriteDone after the confirmation.
 */
#include "DeviceHandler.h"

#include "BoxModeCommand.h"
#include "DeviceInfo.h"
#include "QtGattClient.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

// The service and data characteristic used for every box whose name holds no "@".
const char kSerialService[] = "0000ffe0-0000-1000-8000-00805f9b34fb";
const char kSerialChar[] = "0000ffe1-0000-1000-8000-00805f9b34fb";
// Boxes whose name holds "@" carry the same service under the other common UUID pair.
const char kAltSerialService[] = "0000fff0-0000-1000-8000-00805f9b34fb";
const char kAltSerialChar[] = "0000fff1-0000-1000-8000-00805f9b34fb";

} // namespace

// The QtGattClient is made with this handler as its Qt parent.
DeviceHandler::DeviceHandler(QObject *parent) : BluetoothBaseClass(parent)
{
    attach(new QtGattClient(this));
}

DeviceHandler::DeviceHandler(GattClient *client, QObject *parent) : BluetoothBaseClass(parent)
{
    // A null client falls back to a QtGattClient of the handler's own.
    attach(client ? client : new QtGattClient(this));
}

// Every later step of the connection is a slot on one of these signals, so the order of the steps
// is the order in which the client emits them.
void DeviceHandler::attach(GattClient *client)
{
    m_gatt = client;
    connect(m_gatt, &GattClient::serviceDiscovered, this, &DeviceHandler::serviceDiscovered);
    connect(m_gatt, &GattClient::discoveryFinished, this, &DeviceHandler::serviceScanDone);
    connect(m_gatt, &GattClient::errorOccurred, this, &DeviceHandler::errorReceived);
    connect(m_gatt, &GattClient::connected, this, &DeviceHandler::deviceConnected);
    connect(m_gatt, &GattClient::disconnected, this, &DeviceHandler::deviceDisconnected);
    connect(m_gatt, &GattClient::serviceStateChanged, this, &DeviceHandler::serviceStateChanged);
    connect(m_gatt, &GattClient::characteristicChanged, this, &DeviceHandler::updateRcvValue);
    connect(m_gatt, &GattClient::notificationDescriptorWritten, this, &DeviceHandler::descriptorWriteDone);
}

// A null device only clears the messages, the received bytes and the controller, and nothing is
// connected.
void DeviceHandler::setDevice(DeviceInfo *device)
{
    clearMessages();
    m_currentDevice = device;
    // Bytes of an earlier connection mean nothing to the next one.
    m_rcvLen = 0;
    // The service object stays: a new connection makes its own once the scan is done.
    m_gatt->dropController();
    if (!device)
        return;

    // For example, a name with "@" uses the fff0/fff1 pair and any other name uses ffe0/ffe1.
    if (device->getName().contains(QLatin1Char('@'))) {
        m_serviceUuid = QBluetoothUuid(QLatin1String(kAltSerialService));
        m_charUuid = QBluetoothUuid(QLatin1String(kAltSerialChar));
    } else {
        m_serviceUuid = QBluetoothUuid(QLatin1String(kSerialService));
        m_charUuid = QBluetoothUuid(QLatin1String(kSerialChar));
    }
    // The little-endian value 0x0001 of a Client Characteristic Configuration descriptor switches
    // notifications on; it is written once the characteristic is found.
    m_notifyOnValue = QByteArray::fromHex("0100");
    // The sequence goes on in deviceConnected, or stops in errorReceived.
    m_gatt->connectToDevice(device->getDevice(), m_addressType);
}

void DeviceHandler::deviceConnected()
{
    setInfo(tr("Controller connected. Search services..."));
    qDebug() << "Controller connected. Search services...";
    // The results come back as one serviceDiscovered per service, then discoveryFinished.
    m_gatt->discoverServices();
}

void DeviceHandler::deviceDisconnected()
{
    setError(tr("LowEnergy controller disconnected"));
    qDebug() << "LowEnergy controller disconnected";
}

void DeviceHandler::errorReceived()
{
    setError(tr("Cannot connect to remote device."));
    qDebug() << "Cannot connect to remote device.";
}

void DeviceHandler::serviceDiscovered(const QBluetoothUuid &uuid)
{
    qDebug() << "serviceDiscovered:" << uuid;
    // Only the service chosen in setDevice counts; other services are only logged.
    if (uuid == m_serviceUuid) {
        setInfo(tr("0xFFE0 service discovered. Waiting for service scan to be done..."));
        m_bleServiceFound = true;
    }
}

void DeviceHandler::serviceScanDone()
{
    setInfo(tr("Service scan done."));
    qDebug() << "m_bleServiceFound:" << (m_bleServiceFound ? "true" : "false");
    // The old service object goes first, so when the service was not seen or cannot be opened no
    // service exists, and write and alive report that there is no link.
    m_gatt->dropService();
    if (!m_bleServiceFound || !m_gatt->openService(m_serviceUuid)) {
        setError(tr("TC Service not found."));
        return;
    }
    // Progress arrives through serviceStateChanged.
    m_gatt->discoverServiceDetails();
}

void DeviceHandler::serviceStateChanged(QLowEnergyService::ServiceState state)
{
    if (state == QLowEnergyService::RemoteServiceDiscovering) {
        setInfo(tr("Discovering services..."));
        return;
    }
    // Every other state is ignored.
    if (state != QLowEnergyService::RemoteServiceDiscovered)
        return;

    setInfo(tr("Service discovered."));
    if (!m_gatt->hasCharacteristic(m_charUuid)) {
        setError(tr("0xFFE1 characteristic not found."));
        qDebug() << "!hrChar.isValid";
        return;
    }
    qDebug() << "hrChar.isValid";
    setInfo(tr("OK"));

    // The descriptor is remembered so that disconnectService can switch notifications off; without
    // it, notifications are never switched on.
    m_notificationDescValid = m_gatt->takeNotificationDescriptor(m_charUuid);
    if (m_notificationDescValid)
        m_gatt->writeNotificationDescriptor(m_notifyOnValue);
    // The box starts in framed CAN mode; from this command on it passes Modbus bytes as they are.
    m_gatt->writeCharacteristic(m_charUuid, transparentModeCommand(), true);
}

// Values of any other characteristic are ignored.
void DeviceHandler::updateRcvValue(const QBluetoothUuid &charUuid, const QByteArray &value)
{
    qDebug() << "updateRcvValue";
    if (charUuid != m_charUuid)
        return;
    qDebug() << "QLowEnergyCharacteristic changed, length:" << value.size() << "data[0]:"
             << (value.isEmpty() ? 0 : int(quint8(value.at(0))));
    // A reply may come in several notifications between two polls of the link layer: they are appended,
    // as far as the buffer reaches.
    const int room = kRcvBufSize - m_rcvLen;
    // For example, with 1000 bytes waiting and a 40-byte value, room is 24, so 24 bytes are copied
    // and 16 are dropped; once the buffer is full n is 0 and no signal is emitted.
    const int n = std::min<int>(int(value.size()), room);
    if (n < value.size())
        qDebug() << "notification bytes dropped, buffer full:" << value.size() - n;
    std::memcpy(m_rcvBuf + m_rcvLen, value.constData(), size_t(n));
    // The link layer sets m_rcvLen back to 0 after taking the bytes, which frees the whole buffer
    // again.
    m_rcvLen = quint16(m_rcvLen + n);
    if (n > 0)
        emit rcvBytesWaiting();
}

// All three must hold: a service exists, it has no error, and its details are fully discovered.
bool DeviceHandler::alive() const
{
    return m_gatt->hasService() && m_gatt->serviceError() == QLowEnergyService::NoError
           && m_gatt->serviceState() == QLowEnergyService::RemoteServiceDiscovered;
}

bool DeviceHandler::write(const QByteArray &bytes)
{
    qDebug() << "lenth:" << bytes.size() << " QByte:" << bytes.toHex(' ');
    // The link layer writes whenever the Bluetooth link is selected, also before the box is ready.
    if (!m_gatt->hasService()) {
        qDebug() << "no Bluetooth LE service yet, nothing written";
        return false;
    }
    // An empty write sends nothing and reports false.
    if (bytes.isEmpty())
        return false;
    m_gatt->writeCharacteristic(m_charUuid, bytes, false);
    return true;
}

bool DeviceHandler::write(const char *data, int length)
{
    // A null pointer or a length of 0 or less makes an empty array, so the call returns false.
    return write(QByteArray(data, data && length > 0 ? length : 0));
}

bool DeviceHandler::write(const unsigned char *data, int length)
{
    return write(reinterpret_cast<const char *>(data), length);
}

void DeviceHandler::sendTest()
{
    if (!m_gatt->hasService()) {
        qDebug() << "sendTest: no Bluetooth LE service yet, nothing written";
        return;
    }
    // A fixed message written with response, and only while a service exists.
    m_gatt->writeCharacteristic(m_charUuid, QByteArray::fromHex("178143069796203331722069"), true);
}

void DeviceHandler::disconnectService()
{
    m_bleServiceFound = false;
    // Notifications are switched off only when the descriptor was found and still reads as on; the
    // disconnect then waits for descriptorWriteDone.
    if (m_notificationDescValid && m_gatt->hasService()
        && m_gatt->notificationDescriptorValue() == QByteArray::fromHex("0100")) {
        // Notifications off first; the disconnect follows the confirmation.
        m_gatt->writeNotificationDescriptor(QByteArray::fromHex("0000"));
        return;
    }
    // Otherwise the device is disconnected at once, if there is a controller, and the service is
    // dropped.
    if (m_gatt->hasController())
        m_gatt->disconnectFromDevice();
    m_gatt->dropService();
}

void DeviceHandler::descriptorWriteDone(const QByteArray &value)
{
    // Only the confirmation of the off value ends the connection; the confirmation of the on value
    // written in serviceStateChanged also arrives here and is ignored.
    if (!m_notificationDescValid || value != QByteArray::fromHex("0000"))
        return;
    m_gatt->disconnectFromDevice();
    m_gatt->dropService();
}
