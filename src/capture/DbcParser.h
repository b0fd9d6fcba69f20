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
    QVector<DbcMessage> messages; // in file order, unique ids distinct
    QVector<DbcWarning> warnings;
};

// Reads the text of a DBC file: messages (BO_), their signals (SG_), float and double signals
// (SIG_VALTYPE_) and extended multiplexing (SG_MUL_VAL_). Every other statement is passed over, quoted
// strings that run over several lines included. A malformed line is skipped with a warning; parsing never
// fails. Text in, descriptions out: no file access here.
class DbcParser
{
public:
    static DbcParseResult parse(const QByteArray &text);
};
