/*
 * Compares two readings of the same sheet part, and two filterings of a calculation chain. Each
 * comparison gives the first difference as text, or an empty string when the two agree. between()
 * checks the error, the last row, and every cell's fields and text. For a sheet that was read, it
 * then makes the same writes on copies of both and compares the saved bytes. betweenChains()
 * reduces both chain results to entry lists with chainEntries().
 */
#include "XlsxSheetDiff.h"

#include "XlsxParts.h"
#include "XlsxReadContext.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <limits>

#include <cstring>

namespace XlsxSheetDiff {

namespace {

QString cellDiff(const XlsxSheet::Cell &a, const XlsxSheet::Cell &b)
{
    const QString where = XlsxSheet::cellReference(a.row(), a.column());
    if (a.key != b.key)
        return QStringLiteral("cell %1 against %2").arg(where, XlsxSheet::cellReference(b.row(), b.column()));
    if (a.begin != b.begin || a.end != b.end)
        return QStringLiteral("%1 spans %2..%3 against %4..%5").arg(where).arg(a.begin).arg(a.end).arg(b.begin).arg(b.end);
    if (a.kind != b.kind || a.formula != b.formula)
        return QStringLiteral("%1 kind %2/%3 against %4/%5")
            .arg(where).arg(int(a.kind)).arg(int(a.formula)).arg(int(b.kind)).arg(int(b.formula));
    if (a.style != b.style || a.index != b.index || a.sharedGroup != b.sharedGroup)
        return QStringLiteral("%1 style/index/group %2/%3/%4 against %5/%6/%7")
            .arg(where).arg(a.style).arg(a.index).arg(a.sharedGroup).arg(b.style).arg(b.index).arg(b.sharedGroup);
    if (std::memcmp(&a.number, &b.number, sizeof a.number) != 0)
        return QStringLiteral("%1 number %2 against %3").arg(where).arg(a.number).arg(b.number);
    return QString();
}

// The same writes on both: over the first cell of every shared formula, over a few cells, into a row that
// is there, past the last row and into a gap.
QString writesDiff(XlsxSheet a, XlsxSheet b, const QByteArray &part)
{
    // The sheets are copies, so these writes leave the callers' readings as they were. The first
    // places written are row 1 columns 1 and 3, and a cell two rows past the last row.
    QList<QPair<int, int>> places{{1, 1}, {1, 3}, {a.lastRow() + 2, 2}};
    const QList<XlsxSheet::Cell> &cells = a.cells();
    // Picks about five evenly spaced cells with a step of size / 5, at least 1. A pick at an odd
    // index moves one column to the right. With 15 cells the step is 3, so cells 0, 3, 6, 9 and 12
    // are picked, and 3 and 9 move right.
    for (qsizetype i = 0; i < cells.size(); i += qMax<qsizetype>(1, cells.size() / 5))
        places.append({cells.at(i).row(), cells.at(i).column() + (i % 2)});
    for (const XlsxSheet::Cell &cell : cells) {
        if (cell.formula == XlsxSheet::Formula::SharedMaster && places.size() < 40)
            places.append({cell.row(), cell.column()});
    }
    for (const auto &place : places) {
        // Each place gets a value of its own, row * 0.5 + column. Row 4 column 2 gets 4.0.
        const double value = place.first * 0.5 + place.second;
        if (a.setNumber(place.first, place.second, value) != b.setNumber(place.first, place.second, value))
            return QStringLiteral("a write was taken by one reading only");
    }
    QStringList droppedA;
    QStringList droppedB;
    const QByteArray savedA = a.saved(part, &droppedA);
    const QByteArray savedB = b.saved(part, &droppedB);
    if (savedA != savedB)
        return QStringLiteral("the saved parts differ");
    if (droppedA != droppedB)
        return QStringLiteral("dropped formulas %1 against %2").arg(droppedA.join(','), droppedB.join(','));
    return QString();
}

} // namespace

// "r@sheet" of every entry of a chain, each on the sheet it names or on that of the entry before it.
QStringList chainEntries(const QByteArray &chain)
{
    QStringList entries;
    QXmlStreamReader reader(chain);
    int sheet = 0;
    // The first start element is the root. Each child named c adds one entry, and
    // skipCurrentElement passes over the rest of every child. An i attribute sets the sheet for
    // that entry and all later ones: c r="A1" i="2" followed by c r="B1" gives A1@2 and B1@2.
    // Before any i, the sheet is 0.
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("c")) {
                const QXmlStreamAttributes a = reader.attributes();
                if (a.hasAttribute(QLatin1String("i")))
                    sheet = a.value(QLatin1String("i")).toInt();
                entries.append(a.value(QLatin1String("r")).toString() + QLatin1Char('@') + QString::number(sheet));
            }
            reader.skipCurrentElement();
        }
    }
    // A parse error becomes a last entry, so chains that break differently still compare unequal.
    if (reader.hasError())
        entries.append(QStringLiteral("error: ") + reader.errorString());
    return entries;
}

QString betweenChains(const QByteArray &chain, int sheetId, const QSet<QString> &references)
{
    XlsxReadContext scannedContext(std::numeric_limits<qint64>::max());
    XlsxReadContext streamedContext(std::numeric_limits<qint64>::max());
    bool scannedEmpty = false;
    bool streamedEmpty = false;
    const QByteArray scanned = XlsxParts::calcChainWithout(chain, sheetId, references, &scannedEmpty, scannedContext);
    const QByteArray streamed =
        XlsxParts::calcChainWithout(chain, sheetId, references, &streamedEmpty, streamedContext, false);
    if (scannedContext.errorString() != streamedContext.errorString())
        return QStringLiteral("error \"%1\" against \"%2\"").arg(scannedContext.errorString(), streamedContext.errorString());
    // The errors are already known to be equal here, so if both failed, the outputs are not
    // compared.
    if (scannedContext.failed())
        return QString();
    if (scannedEmpty != streamedEmpty)
        return QStringLiteral("empty %1 against %2").arg(scannedEmpty).arg(streamedEmpty);
    const QStringList a = chainEntries(scanned);
    const QStringList b = chainEntries(streamed);
    return a == b ? QString() : QStringLiteral("entries %1 against %2").arg(a.join(' '), b.join(' '));
}

Reading read(const QByteArray &part, bool streamReaderOnly)
{
    Reading reading;
    // The two readers are compared on the part alone: the stream reader's share of a load does not apply.
    XlsxReadContext context(std::numeric_limits<qint64>::max());
    if (streamReaderOnly) {
        reading.by = XlsxSheetReader::By::StreamReader;
        reading.read = XlsxSheetReader::readByStreamReader(&reading.sheet, part, context);
    } else {
        reading.read = XlsxSheetReader::read(&reading.sheet, part, context, &reading.by);
    }
    reading.error = context.errorString();
    return reading;
}

QString between(const Reading &scannedReading, const Reading &streamedReading, const QByteArray &part)
{
    if (scannedReading.read != streamedReading.read || scannedReading.error != streamedReading.error)
        return QStringLiteral("error \"%1\" against \"%2\"").arg(scannedReading.error, streamedReading.error);
    const XlsxSheet &scanned = scannedReading.sheet;
    const XlsxSheet &streamed = streamedReading.sheet;
    if (scanned.lastRow() != streamed.lastRow())
        return QStringLiteral("last row %1 against %2").arg(scanned.lastRow()).arg(streamed.lastRow());
    const QList<XlsxSheet::Cell> &a = scanned.cells();
    const QList<XlsxSheet::Cell> &b = streamed.cells();
    if (a.size() != b.size())
        return QStringLiteral("%1 cells against %2").arg(a.size()).arg(b.size());
    // Two shared strings are supplied, so a cell that refers to index 0 or 1 reads as text in both
    // sheets.
    const QStringList sharedStrings{QStringLiteral("s0"), QStringLiteral("s1")};
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QString diff = cellDiff(a.at(i), b.at(i));
        if (!diff.isEmpty())
            return diff;
        const int row = a.at(i).row();
        const int column = a.at(i).column();
        const QString textA = scanned.cellText(row, column, sharedStrings);
        const QString textB = streamed.cellText(row, column, sharedStrings);
        if (textA != textB)
            return QStringLiteral("%1 reads \"%2\" against \"%3\"").arg(XlsxSheet::cellReference(row, column), textA, textB);
    }
    // The write check runs only on sheets that were read; the two read flags are equal by now.
    return scannedReading.read ? writesDiff(scanned, streamed, part) : QString();
}

} // namespace XlsxSheetDiff
