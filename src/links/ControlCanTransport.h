#pragma once

#include "DriverCall.h"
#include "LinkTransport.h"

#include <QLibrary>
#include <QString>

#include <cstddef>
#include <cstdint>

// The 24-byte CAN frame record of the VCI_ interface; arrays of it cross VCI_Transmit and VCI_Receive and
// belong to the caller.
#pragma pack(push, 1)
struct VciFrame
{
    uint32_t canId = 0;     // 11- or 29-bit identifier, host order
    uint32_t reservedA = 0;
    uint8_t reservedB = 0;
    uint8_t reservedC = 0;
    uint8_t remote = 0;     // 1 = remote frame
    uint8_t extended = 0;   // 1 = 29-bit identifier
    uint8_t dataLen = 0;    // 0 to 8
    uint8_t data[8] = {};
    uint8_t reservedD[3] = {};
};

// The 16-byte record handed to VCI_InitCAN.
struct VciInitSettings
{
    uint32_t acceptanceCode = 0;
    uint32_t acceptanceMask = 0;
    uint32_t reserved = 0;
    uint8_t option0 = 0;
    uint8_t busTiming0 = 0;
    uint8_t busTiming1 = 0;
    uint8_t option1 = 0;
};
#pragma pack(pop)

static_assert(sizeof(VciFrame) == 24 && offsetof(VciFrame, dataLen) == 12 && offsetof(VciFrame, data) == 13,
              "VciFrame is the 24-byte record of the driver interface");
static_assert(sizeof(VciInitSettings) == 16 && offsetof(VciInitSettings, busTiming0) == 13,
              "VciInitSettings is the 16-byte record of the driver interface");

// Link kind 6: any CAN adapter whose driver library offers the ControlCAN VCI_ functions, loaded at run
// time. Device index and CAN index are always 0; the device type is the page's list index + 1. Every
// failure is a debug line.
class ControlCanTransport : public LinkTransport
{
public:
    static constexpr int kMaxRxFrames = 100;  // per read
    static constexpr int kMaxTxFrames = 200;  // per write: at most 1600 bytes, the rest is dropped

    ControlCanTransport();
    ~ControlCanTransport() override;

    ControlCanTransport(const ControlCanTransport &) = delete;
    ControlCanTransport &operator=(const ControlCanTransport &) = delete;

    // The driver file; every open loads it again by this name.
    void setLibraryName(const QString &name) { m_libraryName = name; }
    QString libraryName() const { return m_libraryName; }
    static QString defaultLibraryName();

    // 1 when CAN channel 0 of device type listIndex + 1 is started at the bit rate (bit/s; a rate outside
    // the four known ones means 250 kbit/s).
    int controlCanOpen(int listIndex, int bitRate);
    // Hands the bytes to the driver as 0x602 standard frames in one call; gives the number of frames built.
    int controlCanWrite(const uint8_t *data, int length);
    // Takes what the driver holds now (at most 100 frames, no waiting).
    void controlCanRead();
    void controlCanClose();

    int deviceType() const { return m_devType; }
    int rxCount() const { return m_rxCount; }
    const VciFrame &rxFrame(int index) const { return m_rxFrames[index]; }

    // LinkTransport
    bool open(const LinkSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool carriesFrames() const override { return true; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    FramesSent sendRequest(CanMsg &msg, const uint8_t *data, int length) override;
    void poll(LinkSink &sink) override;
    // Adapter errors are logged and never close the link.
    bool hasError() const override { return false; }
    QString errorString() const override { return QString(); }
    void clearError() override {}

private:
    using DeviceFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t);
    using CloseFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t);
    using InitFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciInitSettings *);
    using TransmitFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t);
    using ReceiveFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t, int32_t);
    using ReferenceFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, uint32_t, void *);

    bool loadDriver();
    int openStarted(int bitRate);
    int transmit(uint32_t id, const uint8_t *data, int length);

    QString m_libraryName;
    QLibrary *m_library = nullptr;  // the driver stays loaded until the program ends
    DeviceFn m_openDevice = nullptr;
    CloseFn m_closeDevice = nullptr;
    InitFn m_initCan = nullptr;
    DeviceFn m_startCan = nullptr;
    DeviceFn m_resetCan = nullptr;
    TransmitFn m_transmit = nullptr;
    ReceiveFn m_receive = nullptr;
    DeviceFn m_getReceiveNum = nullptr;  // required for an open, never called
    DeviceFn m_clearBuffer = nullptr;    // required for an open, never called
    ReferenceFn m_setReference = nullptr;

    VciFrame m_rxFrames[kMaxRxFrames];
    int m_rxCount = 0;
    int m_devType = 0;
    bool m_open = false;
};
