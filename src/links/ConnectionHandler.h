#pragma once

#include <QBluetoothLocalDevice>
#include <QObject>
#include <QString>

// State of the local Bluetooth adapter (the default one).
class ConnectionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool alive READ alive NOTIFY deviceChanged)
    Q_PROPERTY(QString name READ name NOTIFY deviceChanged)
    Q_PROPERTY(QString address READ address NOTIFY deviceChanged)
    Q_PROPERTY(bool requiresAddressType READ requiresAddressType CONSTANT)

public:
    explicit ConnectionHandler(QObject *parent = nullptr);

    // A valid adapter that is not powered off.
    bool alive() const;
    QString name() const { return m_localDevice.name(); }
    QString address() const { return m_localDevice.address().toString(); }
    bool requiresAddressType() const { return false; }

signals:
    void deviceChanged();

private slots:
    void hostModeChanged(QBluetoothLocalDevice::HostMode mode);

private:
    QBluetoothLocalDevice m_localDevice;
};
