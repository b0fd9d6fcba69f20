#pragma once

#include "BluetoothBaseClass.h"

#include <QBluetoothUuid>
#include <QByteArray>
#include <QLowEnergyService>

class DeviceInfo;
class GattClient;

// Connects to one Bluetooth LE CAN box, opens its serial-like GATT service, switches notifications on and the
// box into transparent mode, and carries bytes to and from it. The link layer takes the notification bytes
// from m_rcvBuf / m_rcvLen on the GUI thread and sets m_rcvLen back to 0, so the buffer is a mailbox without
// a lock; notifications that arrive before the link layer looked are appended to it.
class DeviceHandler : public BluetoothBaseClass
{
    Q_OBJECT

public:
    static constexpr int kRcvBufSize = 1024;

    // Talks to the box through Qt Bluetooth.
    explicit DeviceHandler(QObject *parent = nullptr);
    // Talks through another GATT client (not owned).
    explicit DeviceHandler(GattClient *client, QObject *parent = nullptr);

    void setDevice(DeviceInfo *device);
    DeviceInfo *currentDevice() const { return m_currentDevice; }

    // True from the moment the box's service is fully discovered without error; read on every tick.
    bool alive() const;
    // Notifications off first (the disconnect follows their confirmation), else disconnects at once.
    void disconnectService();

    // Sends bytes to the box's data characteristic, whole, without response. Nothing is sent while no
    // service exists (false).
    bool write(const QByteArray &bytes);
    bool write(const char *data, int length);
    bool write(const unsigned char *data, int length);

    QString serviceUuid() const { return m_serviceUuid.toString(QUuid::WithoutBraces); }
    QString charUuid() const { return m_charUuid.toString(QUuid::WithoutBraces); }

    unsigned char m_rcvBuf[kRcvBufSize] = {};
    quint16 m_rcvLen = 0;

signals:
    // Notification bytes were added to m_rcvBuf.
    void rcvBytesWaiting();

public slots:
    void sendTest();

private slots:
    void deviceConnected();
    void deviceDisconnected();
    void errorReceived();
    void serviceDiscovered(const QBluetoothUuid &uuid);
    void serviceScanDone();
    void serviceStateChanged(QLowEnergyService::ServiceState state);
    void updateRcvValue(const QBluetoothUuid &charUuid, const QByteArray &value);
    void descriptorWriteDone(const QByteArray &value);

private:
    void attach(GattClient *client);

    GattClient *m_gatt = nullptr;
    // Parsed once per device: notifications and writes compare and address them.
    QBluetoothUuid m_serviceUuid;
    QBluetoothUuid m_charUuid;
    QByteArray m_notifyOnValue;
    DeviceInfo *m_currentDevice = nullptr;  // not owned
    bool m_notificationDescValid = false;   // the notification descriptor was found when the service got ready
    bool m_bleServiceFound = false;
    int m_addressType = 0;                  // QLowEnergyController::PublicAddress; nothing changes it
};
