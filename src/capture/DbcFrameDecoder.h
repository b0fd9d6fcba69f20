#pragma once

#include "DbcMessage.h"

#include <QVector>

#include <vector>

// One decoded signal of a frame: its position in the message's signal list and its physical value.
struct DbcDecodedValue
{
    int signalIndex;
    double value;
};

// Turns CAN frames into signal values with the messages of a DBC catalogue. A frame is decoded by the
// message whose unique id equals the frame identifier, and only when its payload is exactly as long as the
// message. Multiplexed signals are present only while their multiplexer's raw value selects them. Frame in,
// values out: no I/O, no signals. Decoding is not reentrant (it keeps scratch space between calls).
class DbcFrameDecoder
{
public:
    DbcFrameDecoder() = default;
    explicit DbcFrameDecoder(const QVector<DbcMessage> &messages) { setMessages(messages); }

    void setMessages(const QVector<DbcMessage> &messages);
    const QVector<DbcMessage> &messages() const { return m_messages; }

    // Position in messages() of the message with this unique id, or -1.
    int indexOf(quint32 uniqueId) const;

    // Decodes the payload of a frame into values (cleared first). Returns the message's position, or -1 when
    // no message has the identifier, the identifier does not fit 29 bits, or the payload size differs.
    int decode(quint32 frameId, const quint8 *data, int size, std::vector<DbcDecodedValue> &values) const;
    // The same into room for maxValues() values, their number in count (0 when the result is -1).
    int decode(quint32 frameId, const quint8 *data, int size, DbcDecodedValue *values, int &count) const;
    // The most values one frame can give.
    int maxValues() const { return int(m_raw.size()); }

private:
    // How a step turns the frame into a raw value and the raw value into a number. Unsigned and Signed
    // fields (below 64 bits when unsigned) fit a signed 64-bit number: one conversion for both.
    enum class Kind : quint8 { Unsigned, Signed, Unsigned64, Float, Double };

    // What every frame needs of a signal, 24 bytes: a message's steps share few cache lines.
    struct Step
    {
        // Up to 8 bytes: the field is shifted up to bit 63 of the Intel or the Motorola word and back down
        // to bit 0, arithmetically for Signed (which sign-extends it).
        quint8 motorola;
        quint8 leftShift;
        quint8 rightShift; // 64 - bitLength
        Kind kind;
        int signalIndex;
        double factor;
        double offset;
    };
    // The rest, for multiplexed signals and payloads above 8 bytes; at the same position as its step.
    struct StepDetail
    {
        int switchStep;   // the step of the multiplexer that must select this signal, or -1
        int rangeBegin;   // its selecting raw ranges in m_ranges
        int rangeEnd;
        bool isSigned;
        // Payloads above 8 bytes (CAN FD) are read bit by bit.
        int startBit;     // Intel: least significant bit; Motorola: position of the most significant bit
                          // counted from bit 7 of byte 0 downwards
        int bitLength;
    };
    struct Plan
    {
        int sizeBytes;
        int firstStep;
        int endStep;
        bool multiplexed; // some step has a multiplexer
    };

    static double number(Kind kind, quint64 raw);
    static quint64 extractWide(const Step &step, const StepDetail &detail, const quint8 *data);
    template <bool Multiplexed>
    int run(const Plan &plan, const quint8 *data, int size, DbcDecodedValue *out) const;
    void buildIdTable();

    QVector<DbcMessage> m_messages;
    // Unique id to message position, open addressing with linear probing: one or two probes a frame.
    std::vector<quint32> m_idKeys;
    std::vector<int> m_idValues; // -1: free slot
    int m_idShift = 32;
    std::vector<Plan> m_plans;
    std::vector<Step> m_steps; // per message in an order where every multiplexer precedes what it selects
    std::vector<StepDetail> m_details;
    std::vector<DbcSignal::MuxRange> m_ranges;
    mutable std::vector<quint64> m_raw;     // raw value of each step of the current frame
    mutable std::vector<char> m_present;    // whether that step was present
};
