#pragma once

#include "XlsxSheet.h"
#include "XlsxSheetReader.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The scanner and the stream reader must read a worksheet part alike: the same outcome and error, the same
// cells to the byte offsets and the text, and the same part after the same writes.
namespace XlsxSheetDiff {

// One reading of a part, on a context of its own, whose share of the stream reader has no bound.
struct Reading
{
    XlsxSheet sheet;
    bool read = false;
    QString error;
    XlsxSheetReader::By by = XlsxSheetReader::By::Scanner;  // which reader decided
};

// As a load reads the part (the scanner first), or by the stream reader alone.
Reading read(const QByteArray &part, bool streamReaderOnly = false);

// Empty when the two readings of `part` agree, else the first difference.
QString between(const Reading &scanned, const Reading &streamed, const QByteArray &part);

// The calculation chain rewritten without `references` on sheet `sheetId` by the scanner (which keeps the
// part's bytes) and by the stream reader (which writes it anew): empty when both keep the same entries on the
// same sheets, or refuse alike, else the first difference.
QString betweenChains(const QByteArray &chain, int sheetId, const QSet<QString> &references);
// "r@sheet" of every entry of a chain, each on the sheet it names or on that of the entry before it; a last
// "error: ..." when the chain is not well-formed.
QStringList chainEntries(const QByteArray &chain);

} // namespace XlsxSheetDiff
