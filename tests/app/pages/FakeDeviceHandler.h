#pragma once

#include "CallRecorder.h"

// DeviceHandlerQML as the Bluetooth CAN box page sees it: its texts (writable here) and the test write, which
// only records its call.
class FakeDeviceHandler : public CallRecorder
{
    Q_OBJECT
    Q_PROPERTY(QString error MEMBER m_error NOTIFY errorChanged)
    Q_PROPERTY(QString info MEMBER m_info NOTIFY infoChanged)

public:
    using CallRecorder::CallRecorder;

signals:
    void errorChanged();
    void infoChanged();

public slots:
    void sendTest() { record(QStringLiteral("sendTest")); }

private:
    QString m_error;
    QString m_info;
};
