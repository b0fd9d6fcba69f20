#pragma once

#include <QtGlobal>

// One frame line of a Vector ASCII CAN log.
struct AscFrame
{
    static constexpr int kMaxDataBytes = 255; // the data length field keeps its low 8 bits

    qint64 timeMs = 0;
    quint32 id = 0;
    bool extended = false; // the identifier carried a trailing "x"
    int length = 0;        // the data length field
    int size = 0;          // data bytes on the line (at most length)
    quint8 data[kMaxDataBytes] = {};
};

// Reads one line of a .asc log: "<time s> <channel> <id>[x] <dir> d <length> <byte> <byte> ...". Header,
// comment, event, remote-frame and CAN FD lines do not fit and are refused. A line in, a frame and its
// time out.
class AscParser
{
public:
    // Times must stay whole numbers in a JavaScript number, since QML reads them.
    static constexpr qint64 kMaxTimeMs = (qint64(1) << 53) - 1;

    static bool parseLine(const char *text, qsizetype size, AscFrame &frame);
    // The same reading by the general token-by-token reader, which parseLine uses for any line that is not
    // of the usual layout; the two agree on every line (tests and the fuzz target compare them).
    static bool parseAnyLayout(const char *text, qsizetype size, AscFrame &frame);

    // Seconds as decimal text to whole milliseconds, cut toward zero, exactly as written (1.001 is 1001,
    // not the 1000 that binary floating point gives; -1.5 is -1500). False for text that is not a decimal
    // number, and for a time beyond kMaxTimeMs either side of zero.
    static bool parseTimeMs(const char *begin, const char *end, qint64 &timeMs);
};
