#pragma once

#include "CanMsg.h"

#include <QByteArray>
#include <QString>

// What one link needs to open. The transport never reads QSettings itself.
struct LinkSettings
{
    QString portName;     // serial port name (no ":description" part)
    int baudRate = 115200;
    int canBitRate = 0;   // bit/s, CAN adapters
    int channel = 0;      // PCAN channel index 0 to 2
    int deviceIndex = 0;  // ControlCAN device-type list index
    QString address;      // Bluetooth LE device text
};

// Receives what a transport collected in one poll, in arrival order.
class LinkSink
{
public:
    virtual ~LinkSink() = default;
    // One raw chunk of a byte-stream link (at most 4096 bytes).
    virtual void chunkReceived(const QByteArray &chunk) = 0;
    // One CAN message of a CAN link; handled before the next one is decoded.
    virtual void frameReceived(const CanMsg &msg) = 0;
    // Frames of an earlier request that the link could hand to its adapter only now.
    virtual void framesSentLater(quint32 frames) { Q_UNUSED(frames); }
};

// What one request cost on a CAN link, for the transmit counters.
struct FramesSent
{
    quint32 frames = 0;  // messages that went out
    quint32 bytes = 0;   // bytes counted for them (wire bytes on a serial box, request bytes on an adapter)
};

// One link to the controller: a serial port, a framed serial CAN box, the Bluetooth LE box, a CAN adapter,
// or a test fake. Com2Can holds one active transport and never asks which kind it is.
class LinkTransport
{
public:
    virtual ~LinkTransport() = default;

    virtual bool open(const LinkSettings &settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // True for links that carry CAN messages (requests go out in 0x602 frames).
    virtual bool carriesFrames() const = 0;

    // Sends bytes as they are; a CAN link refuses (false).
    virtual bool send(const QByteArray &bytes) = 0;
    // Sends one CAN message; gives the bytes that went on the wire for the transmit counter, or -1 when the
    // link refused it (a byte-only link always does).
    virtual qint64 sendFrame(const CanMsg &msg) = 0;

    // Sends request bytes as CAN messages built on `msg` (its id and flags are set by the caller; data and
    // length are filled here, 8 bytes at a time, so `msg` holds the last piece afterwards). The default hands
    // each piece to sendFrame; an adapter whose driver takes a batch in one call overrides it.
    virtual FramesSent sendRequest(CanMsg &msg, const uint8_t *data, int length);

    // Hands everything that arrived since the last poll to the sink, without waiting.
    virtual void poll(LinkSink &sink) = 0;

    // A link error that should close the link at the next tick.
    virtual bool hasError() const = 0;
    virtual QString errorString() const = 0;
    virtual void clearError() = 0;
};
