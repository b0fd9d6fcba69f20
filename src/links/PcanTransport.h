#pragma once

#include "AdapterTransport.h"
#include "DriverCall.h"
#include "PcanRecords.h"

#include <QList>
#include <QString>

#include <cstdint>

// Link kind 7: a PCAN adapter driven through the PCAN-Basic driver library, loaded at run time. The pcan*
// operations work on a channel index (0 to 2, handles 0x51 to 0x53); the link itself uses the channel it was
// opened on. Every failure is a debug line.
//
// A frame the adapter refuses (its transmit queue full, the bus busy or off) is tried again up to 50 times,
// 1 ms apart, as long as the retries between two polls sleep no more than kRetrySleepsPerPoll ms; the rest of
// its retries run on the next polls, so a tick is never held past its 16 ms. The frames of a request wait in
// order meanwhile, and a request that comes while one still waits is refused, as one whose frame was refused
// for good. A status that says the adapter is gone is never retried: it ends the request at once.
class PcanTransport : public AdapterTransport
{
public:
    static constexpr int kChannelCount = 3;
    static constexpr int kMaxRxMsgs = 100;         // per read
    static constexpr int kMaxTxFrames = 200;       // per write: at most 1600 bytes, the rest is dropped
    static constexpr int kWriteRetries = 50;       // per frame, 1 ms apart within a tick
    static constexpr int kRetrySleepsPerPoll = 8;  // ms of retry sleeps between two polls
    static constexpr uint16_t kFirstHandle = 0x51; // channel index 0

    PcanTransport();

    static QString defaultLibraryName();

    // 1 when the channel is ready at the bit rate (bit/s; a rate outside the four known ones means 250 kbit/s).
    int pcanOpen(int bitRate, int channel);
    // Sends the bytes as 0x602 standard frames of up to 8 bytes; gives the number of frames sent now (frames
    // still being retried go out on the next polls).
    int pcanWrite(int channel, const uint8_t *data, int length);
    // Fills the received-message table of the channel with what the driver holds now (at most 100).
    void pcanRead(int channel);
    // Empties the channel's queues; 1 on success.
    int pcanReset(int channel);
    // Releases the channel; 1 on success or when the driver was never loaded.
    int pcanClose(int channel);

    int rxCount(int channel) const;
    // Frames of the last request still waiting for the adapter to take them.
    int waitingFrames() const { return int(m_waiting.size()); }
    const PcanMsg &rxMsg(int channel, int index) const { return m_rxMsgs[channel][index]; }
    // The channel this link was last opened on.
    int channel() const { return m_channel; }

    // LinkTransport
    bool open(const LinkSettings &settings) override;
    void close() override;
    void poll(LinkSink &sink) override;

private:
    using InitializeFn = uint32_t(TW_DRIVER_CALL *)(uint16_t, uint16_t, uint8_t, uint32_t, uint16_t);
    using HandleFn = uint32_t(TW_DRIVER_CALL *)(uint16_t);
    using ReadFn = uint32_t(TW_DRIVER_CALL *)(uint16_t, PcanMsg *, PcanTimestamp *);
    using WriteFn = uint32_t(TW_DRIVER_CALL *)(uint16_t, PcanMsg *);
    using SetValueFn = uint32_t(TW_DRIVER_CALL *)(uint16_t, uint8_t, void *, uint32_t);

    bool validChannel(int channel, const char *operation) const;
    bool loadDriver();
    int writeOnChannel(int channel, uint32_t id, const uint8_t *data, int length);
    // Hands the waiting frames to the driver, in order, retrying a refused one within this poll's sleeps;
    // gives the frames that went out.
    int sendWaiting();
    // Drops what waits for the channel (its queues were emptied or it was released).
    void dropWaiting(int channel);
    // On the channel the link was opened on.
    int writeFrames(uint32_t id, const uint8_t *data, int length) override;

    InitializeFn m_initialize = nullptr;
    HandleFn m_uninitialize = nullptr;
    ReadFn m_read = nullptr;
    WriteFn m_write = nullptr;
    HandleFn m_getStatus = nullptr;
    HandleFn m_reset = nullptr;
    SetValueFn m_setValue = nullptr;

    PcanMsg m_rxMsgs[kChannelCount][kMaxRxMsgs] = {};
    int m_rxCount[kChannelCount] = {};
    PcanTimestamp m_timestamp = {};
    int m_channel = 0;

    QList<PcanMsg> m_waiting;  // the rest of the last request, oldest first
    int m_waitingChannel = 0;
    int m_headRetries = 0;     // retries the first waiting frame has had
    int m_sleepsLeft = kRetrySleepsPerPoll;
};
