#pragma once

#include "DbcMessage.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// One line of a DBC file that was skipped, and why.
struct DbcWarning
{
    int line = 0; // 1-based
    QString text;
};

struct DbcParseResult
{
    static constexpr int kKeptWarnings = 100; // a file of nothing but bad lines must not fill memory with them

    QVector<DbcMessage> messages; // in file order, unique ids distinct
    QVector<DbcWarning> warnings; // the first kKeptWarnings, in the order found
    qsizetype warningCount = 0;   // all of them
    QString error;                // the file was refused as a whole: no messages then
};

// Reads the text of a DBC file: messages (BO_), their signals (SG_), float and double signals
// (SIG_VALTYPE_) and extended multiplexing (SG_MUL_VAL_). Every other statement is passed over, quoted
// strings that run over several lines included. A malformed line is skipped with a warning. Time grows in
// proportion to the text; memory with what the text describes, up to kMaxEntries, past which the whole file
// is refused. Text in, descriptions out: no file access here.
class DbcParser
{
public:
    // Messages, signals, SIG_VALTYPE_ and SG_MUL_VAL_ statements and multiplexer ranges together: several
    // times what the largest real DBC files hold, and a catalogue of that many signals stays well under a
    // gigabyte.
    static constexpr int kMaxEntries = 250000;

    static DbcParseResult parse(const QByteArray &text);
};
