#pragma once

#include <QObject>
#include <QString>

// State of the local Bluetooth adapter. Until the adapter is queried it reports no adapter at all, so
// nothing claims a working radio that was never looked at.
class ConnectionHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool alive READ alive NOTIFY deviceChanged)
    Q_PROPERTY(QString name READ name NOTIFY deviceChanged)
    Q_PROPERTY(QString address READ address NOTIFY deviceChanged)
    Q_PROPERTY(bool requiresAddressType READ requiresAddressType CONSTANT)

public:
    explicit ConnectionHandler(QObject *parent = nullptr);

    bool alive() const { return false; }
    QString name() const { return QString(); }
    QString address() const { return QString(); }
    bool requiresAddressType() const { return false; }

signals:
    void deviceChanged();
};
