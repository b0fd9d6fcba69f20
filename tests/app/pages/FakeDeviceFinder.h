#pragma once

#include "CallRecorder.h"

#include <QStringList>

// DeviceFinderQML as the Bluetooth CAN box page sees it: its texts, the search state and the device list
// (writable here) and its slots, which only record their calls.
class FakeDeviceFinder : public CallRecorder
{
    Q_OBJECT
    Q_PROPERTY(QString error MEMBER m_error NOTIFY errorChanged)
    Q_PROPERTY(QString info MEMBER m_info NOTIFY infoChanged)
    Q_PROPERTY(bool scanning MEMBER m_scanning NOTIFY scanningChanged)
    Q_PROPERTY(QStringList devices MEMBER m_devices NOTIFY devicesChanged)

public:
    using CallRecorder::CallRecorder;

signals:
    void errorChanged();
    void infoChanged();
    void scanningChanged();
    void devicesChanged();

public slots:
    void startSearch() { record(QStringLiteral("startSearch")); }
    void connectToService(const QString &address) { record(QStringLiteral("connectToService"), {address}); }

private:
    QString m_error;
    QString m_info;
    bool m_scanning = false;
    QStringList m_devices;
};
