#pragma once

#include "CComData.h"
#include "CModBus0.h"
#include "ModbusError.h"

#include <cstdint>

// The Modbus RTU master codec: builds a request frame from the record and checks reply bytes against the
// last request. Pure: the caller sends the frame and hands back the gathered reply bytes after every arrival.
//
// unpack statuses: 1 complete and good, 3 complete but wrong (a bad CRC, a mismatching echo, or a good frame
// from another station), 0 not (yet) a complete reply, 4 nothing given.
class CModBus1 : public CModBus0
{
public:
    // What the bytes at the front of gathered reply bytes are for one request frame as pack built it. A
    // complete frame comes with its length, so the caller can take it off and look at what follows.
    enum class Front {
        Incomplete,    // could still become an answer: more bytes are needed
        Answer,        // a good answer to the request from its station
        Exception,     // a good exception answer (code | 0x80) from its station
        OtherStation,  // a good answer of the same form from another station
        NoAnswer,      // not an answer to this request (another form, a bad CRC, or stray bytes)
    };
    struct FrontCheck
    {
        Front kind = Front::NoAnswer;
        unsigned length = 0;  // bytes of the frame at the front, for Answer, Exception and OtherStation
    };

    static constexpr int kStatusIncomplete = 0;
    static constexpr int kStatusOk = 1;
    static constexpr int kStatusBad = 3;
    static constexpr int kStatusEmpty = 4;
    static constexpr int kMaxValues = 100;

    static const char *const kStationErrorText;   // "ModBus----站号>256"
    static const char *const kFunctionErrorText;  // "ModBus----功能代码错误"
    static const char *const kCountErrorText;     // "ModBus----数量>100"

    CModBus1() = default;
    ~CModBus1() override = default;

    void destroy() override;
    void setAddress(uint16_t address, uint32_t station) override;
    uint16_t address() override;
    void setFunction(uint8_t code) override;
    void setValue(uint16_t value) override;
    void setValues(const uint16_t *source, int count) override;
    uint16_t value() override;
    void values(uint16_t *target, unsigned count) override;
    void setCount(uint16_t count) override;
    uint8_t flag() override;
    void setFlag(uint8_t flag) override;
    void clearReply() override;
    // Throws ModbusError for a station above 256, a function code it cannot build, or a write of more
    // registers or coils than the record holds.
    void pack() override;
    int unpack(const uint8_t *reply, unsigned length) override;
    uint16_t crc16(const uint8_t *data, int length) override;
    uint8_t lrc(const uint8_t *text, int length) override;

    // Judges the front of `bytes` against a request frame (not necessarily the last one built): station,
    // code, the byte count a read of that many registers gives, the echoed address and count of a write,
    // and the CRC. Only whole frames are judged; bytes past the front frame are not looked at.
    FrontCheck checkFront(const uint8_t *request, unsigned requestLength, const uint8_t *bytes, unsigned length);
    // The length of a good answer to a request frame; 0 for a request no answer can be given to.
    static unsigned answerLength(const uint8_t *request, unsigned requestLength);
    // The length of the frame at the front of `bytes` when it is a whole, good answer of `station` to a request
    // of any form this codec builds (a read's values, a write's echo, an exception); 0 when it is not.
    // *moreNeeded tells whether more bytes could still make it one.
    static unsigned answerFrameAt(const uint8_t *bytes, unsigned length, uint8_t station, bool *moreNeeded);

    // The request just built, for the link's transmit.
    const uint8_t *frame() const { return m_data.frame; }
    uint32_t frameLength() const { return m_data.frameLength; }
    const CComData &comData() const { return m_data; }

    // Kept for inspection only.
    uint8_t replyFunction() const { return m_replyFunction; }
    uint16_t replyCrc() const { return m_replyCrc; }
    uint32_t expectedLength() const { return m_expectedLength; }

private:
    int unpackRead(const uint8_t *reply, unsigned length);
    int unpackEcho(const uint8_t *reply, unsigned length);
    int unpackWriteMultiple(const uint8_t *reply, unsigned length);
    void putWord(uint32_t &pos, uint16_t word);
    bool crcHolds(const uint8_t *frame, unsigned length);
    uint8_t stationByte() const { return uint8_t(m_data.station & 0xFF); }

    CComData m_data;
    uint8_t m_replyFunction = 0;
    uint16_t m_replyCrc = 0;
    uint32_t m_expectedLength = 500;  // bytes
    uint8_t m_passThrough = 0;
};
