#pragma once

#include "LinkTransport.h"

class DeviceFinder;
class DeviceHandler;

// Link kind 3: the Bluetooth LE CAN box in transparent mode, through the device handler. Opening only starts
// the connection; the link counts as open once the handler reports the box ready, which the owner checks
// on every tick. Bytes go out whole in one characteristic write; each poll hands on everything the box
// notified since the last one.
class BleTransport : public LinkTransport
{
public:
    // Both pointers belong to the link object, which main fills in after construction.
    BleTransport(DeviceHandler *const &handler, DeviceFinder *const &finder);

    // Connects to the device that the address text names (a device-list entry or a bare address).
    bool open(const LinkSettings &settings) override;
    // Notifications off, then the device is let go.
    void close() override;
    // The box is ready: its service is discovered without error.
    bool isOpen() const override;

    bool carriesFrames() const override { return false; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    void poll(LinkSink &sink) override;

    bool hasError() const override { return false; }
    QString errorString() const override { return QString(); }
    void clearError() override {}

private:
    DeviceHandler *const &m_handler;
    DeviceFinder *const &m_finder;
};
