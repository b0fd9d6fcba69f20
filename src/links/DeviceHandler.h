#pragma once

#include "BluetoothBaseClass.h"

#include <QByteArray>

class DeviceInfo;

// Connects to one Bluetooth LE CAN box and carries bytes to and from it. The link layer takes the value of
// the last notification from m_rcvBuf / m_rcvLen on the GUI thread and sets m_rcvLen back to 0, so the
// buffer is a single-slot mailbox without a lock.
//
// The GATT connection itself is not in place yet: the handler never becomes alive and refuses to write.
class DeviceHandler : public BluetoothBaseClass
{
    Q_OBJECT

public:
    static constexpr int kRcvBufSize = 1024;

    explicit DeviceHandler(QObject *parent = nullptr);

    void setDevice(DeviceInfo *device);
    DeviceInfo *currentDevice() const { return m_currentDevice; }

    // True once the box's service is discovered without error; read by the link check on every tick.
    bool alive() const;
    void disconnectService();

    // Sends bytes to the box's data characteristic; false when there is no ready connection.
    bool write(const QByteArray &bytes);
    bool write(const char *data, int length);
    bool write(const unsigned char *data, int length);

    unsigned char m_rcvBuf[kRcvBufSize] = {};
    quint16 m_rcvLen = 0;

public slots:
    void sendTest();

private:
    DeviceInfo *m_currentDevice = nullptr;  // not owned
};
