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
    qsizetype entries = 0;        // what the messages hold, counted as the entry bound counts
    QString error;                // the file was refused as a whole: no messages then
    bool tooManyEntries = false;  // refused for holding more entries than allowed
};

// Reads the text of a DBC file: messages (BO_), their signals (SG_), float and double signals
// (SIG_VALTYPE_) and extended multiplexing (SG_MUL_VAL_). Every other statement (nodes, value tables,
// comments, attributes) is passed over without keeping any of its text, quoted strings that run over several
// lines included. A malformed line is skipped with a warning, and so is a line with a name or unit longer
// than kMaxNameLength. Time grows in proportion to the text; memory with what the text describes, up to
// the entry bound, past which the whole file is refused. No warning holds more than a short piece of the
// text. Text in, descriptions out: no file access here.
class DbcParser
{
public:
    // Messages, signals, SIG_VALTYPE_ and SG_MUL_VAL_ statements and multiplexer ranges together: several
    // times what the largest real DBC files hold, and a catalogue of that many signals stays well under a
    // gigabyte.
    static constexpr int kMaxEntries = 250000;
    // The longest name (of a message, signal, transmitting node or multiplexer) and the longest unit, in
    // characters (names are ASCII; a unit may be Chinese, of three bytes a character in UTF-8, and a file in
    // a single-byte code page has a character a byte). Real names are tens of characters: the common DBC
    // tools write at most 32 and put longer names into attributes, and a name taken from an AUTOSAR model
    // has at most 128. A longer one is no name a tool wrote; and every signal key repeats its message's
    // name, so this bound is what keeps a full catalogue (DbcManager) well under a gigabyte.
    static constexpr int kMaxNameLength = 128;

    // maxEntries: a caller with less room may refuse the file earlier than kMaxEntries (never later).
    static DbcParseResult parse(const QByteArray &text, int maxEntries = kMaxEntries);
};
