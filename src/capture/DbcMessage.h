#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

// What a DBC file says about one signal of a message.
struct DbcSignal
{
    enum class ByteOrder { Intel, Motorola };     // "@1" little-endian, "@0" big-endian
    enum class ValueType { Integer, Float, Double }; // SIG_VALTYPE_ 1 and 2 turn a signal into IEEE floats
    enum class Multiplex {
        None,              // always present
        Switch,            // "M": a multiplexer of the message
        Multiplexed,       // "m<n>": present when its multiplexer holds a given raw value
        MultiplexedSwitch, // "m<n>M": multiplexed itself and a multiplexer for others
    };

    // A raw value range [from, to] of a multiplexer under which a multiplexed signal is present.
    struct MuxRange
    {
        quint64 from = 0;
        quint64 to = 0;
    };

    QString name;
    QString unit;
    double minimum = 0.0;
    double maximum = 0.0;
    double factor = 1.0;
    double offset = 0.0;
    int startBit = 0;   // DBC numbering: the least significant bit for Intel, the most significant for Motorola
    int bitLength = 0;
    ByteOrder byteOrder = ByteOrder::Intel;
    bool isSigned = false;
    ValueType valueType = ValueType::Integer;

    Multiplex multiplex = Multiplex::None;
    quint64 muxValue = 0;        // the "m<n>" value
    QString muxSwitchName;       // extended multiplexing: the multiplexer named by SG_MUL_VAL_
    QVector<MuxRange> muxRanges; // extended multiplexing: its ranges; empty means "muxValue only"
    int muxSwitchIndex = -1;     // the multiplexer's position in the message, resolved by the parser

    // Set by the parser once the message is complete: the bits lie inside the message and the length fits
    // the value type. An invalid signal stays in its message but is never decoded or catalogued.
    bool valid = false;
};

// What a DBC file says about one message (a "BO_" block).
struct DbcMessage
{
    static constexpr quint32 kUniqueIdMask = 0x1FFFFFFF; // DBC sets bit 31 on extended identifiers

    quint32 rawId = 0; // the number as written after "BO_"
    QString name;
    int sizeBytes = 0;
    QString transmitter;
    QVector<DbcSignal> signalList;

    quint32 uniqueId() const { return rawId & kUniqueIdMask; }
};
