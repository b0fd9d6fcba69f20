/*
 * Holds the error and info texts and signals only real changes.
 */
#include "BluetoothBaseClass.h"

BluetoothBaseClass::BluetoothBaseClass(QObject *parent) : QObject(parent) {}

void BluetoothBaseClass::setError(const QString &error)
{
    // Setting the same text again emits nothing.
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void BluetoothBaseClass::setInfo(const QString &info)
{
    if (m_info == info)
        return;
    m_info = info;
    emit infoChanged();
}

void BluetoothBaseClass::clearMessages()
{
    setInfo(QString());
    setError(QString());
}
