#pragma once

#include "AdapterTransport.h"
#include "DriverCall.h"
#include "VciRecords.h"

#include <QString>

#include <cstdint>

// Link kind 6: any CAN adapter whose driver library offers the ControlCAN VCI_ functions, loaded at run
// time. Device index and CAN index are always 0; the device type is the page's list index + 1. Every
// failure is a debug line.
class ControlCanTransport : public AdapterTransport
{
public:
    static constexpr int kMaxRxFrames = 100;  // per read
    static constexpr int kMaxTxFrames = 200;  // per write: at most 1600 bytes, the rest is dropped

    ControlCanTransport();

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
    void poll(LinkSink &sink) override;

private:
    using DeviceFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t);
    using CloseFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t);
    using InitFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciInitSettings *);
    using TransmitFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t);
    using ReceiveFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t, int32_t);
    using ReferenceFn = uint32_t(TW_DRIVER_CALL *)(uint32_t, uint32_t, uint32_t, uint32_t, void *);

    bool loadDriver();
    int openStarted(int bitRate);
    // Hands every frame to the driver in one call; gives the frames built, whatever the driver says.
    int writeFrames(uint32_t id, const uint8_t *data, int length) override;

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

    VciFrame m_rxFrames[kMaxRxFrames] = {};
    int m_rxCount = 0;
    int m_devType = 0;
};
