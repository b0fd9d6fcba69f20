#pragma once

#include "DbcMessage.h"

#include <QHash>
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
    int indexOf(quint32 uniqueId) const { return m_byId.value(uniqueId, -1); }

    // Decodes the payload of a frame into values (cleared first). Returns the message's position, or -1 when
    // no message has the identifier, the identifier does not fit 29 bits, or the payload size differs.
    int decode(quint32 frameId, const quint8 *data, int size, std::vector<DbcDecodedValue> &values) const;

private:
    struct Step
    {
        int signalIndex;
        int switchStep;   // the step of the multiplexer that must select this signal, or -1
        int rangeBegin;   // its selecting raw ranges in m_ranges
        int rangeEnd;
        bool motorola;
        bool isSigned;
        DbcSignal::ValueType valueType;
        int startBit;     // Intel: least significant bit; Motorola: position of the most significant bit
                          // counted from bit 7 of byte 0 downwards
        int bitLength;
        int shift;        // right shift of the 64-bit word of an up-to-8-byte payload
        quint64 mask;
        double factor;
        double offset;
    };
    struct Plan
    {
        int sizeBytes;
        int firstStep;
        int endStep;
    };

    quint64 extract(const Step &step, const quint8 *data, quint64 intelWord, quint64 motorolaWord, bool wide) const;

    QVector<DbcMessage> m_messages;
    QHash<quint32, int> m_byId;
    std::vector<Plan> m_plans;
    std::vector<Step> m_steps; // per message in an order where every multiplexer precedes what it selects
    std::vector<DbcSignal::MuxRange> m_ranges;
    mutable std::vector<quint64> m_raw;     // raw value of each step of the current frame
    mutable std::vector<char> m_present;    // whether that step was present
};
