/*
 * Holds one worksheet's bytes together with the cells and rows XlsxSheetReader finds in them, each
 * keeping its byte span in those bytes. parse() fills both tables and sorts them, cells by key and
 * rows by number, so cellAt() and rowAt() can binary-search them. setNumber() only records a value
 * in m_writes, and cellText() sees it at once. saved() turns the writes into splices of the stored
 * bytes and leaves every other byte as it was. A later parse() resets the whole object, pending
 * writes included.
 */
#include "XlsxSheet.h"

#include "XlsxSheetReader.h"

#include <QLocale>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

bool XlsxSheet::parse(const QByteArray &xml)
{
    *this = XlsxSheet();
    // Checked before anything is kept, so a refused part leaves an empty object with only the
    // error set.
    if (xml.size() > kMaxBytes) {
        m_error = QStringLiteral("worksheet of %1 bytes is too large").arg(xml.size());
        return false;
    }
    // The reader works on the object's own array, so the cells' and rows' byte spans refer to the
    // bytes saved() later splices.
    m_bytes = xml;
    // One cell per 32 bytes, capped at 2^21 entries: a part of 1048576 bytes reserves 32768 cells.
    m_cells.reserve(qMin<qsizetype>(xml.size() / 32, 1 << 21));  // about the smallest a cell element is
    XlsxSheetReader reader(*this, m_bytes);
    // The reader may have filled part of the tables before failing, so the object is reset and
    // only the message is carried over.
    if (!reader.read()) {
        const QString error = m_error;
        *this = XlsxSheet();
        m_error = error;
        return false;
    }
    // The reader may give cells out of key order. stable_sort keeps cells of one key in document
    // order, and lower_bound in cellAt() then finds the first of them.
    const auto byKey = [](const Cell &a, const Cell &b) { return a.key < b.key; };
    if (!std::is_sorted(m_cells.begin(), m_cells.end(), byKey))
        std::stable_sort(m_cells.begin(), m_cells.end(), byKey);
    // Rows get the same treatment, since rowAt() and saved() binary-search them by number.
    const auto byNumber = [](const Row &a, const Row &b) { return a.number < b.number; };
    if (!std::is_sorted(m_rows.begin(), m_rows.end(), byNumber))
        std::stable_sort(m_rows.begin(), m_rows.end(), byNumber);
    return true;
}

// Coordinates outside the grid are refused before keyOf, so no key is formed for a cell the sheet
// cannot hold.
const XlsxSheet::Cell *XlsxSheet::cellAt(int row, int column) const
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return nullptr;
    const qint64 key = keyOf(row, column);
    // Binary search over m_cells, which parse() left sorted by key.
    const auto it = std::lower_bound(m_cells.cbegin(), m_cells.cend(), key,
                                     [](const Cell &cell, qint64 k) { return cell.key < k; });
    return it != m_cells.cend() && it->key == key ? &*it : nullptr;
}

// There is no range check: a number outside the sheet finds no row and gives null.
const XlsxSheet::Row *XlsxSheet::rowAt(int number) const
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                     [](const Row &row, int n) { return row.number < n; });
    return it != m_rows.cend() && it->number == number ? &*it : nullptr;
}

// The shortest text that reads back to the same double, in 'g' form: 0.1 gives "0.1" and 100 gives
// "100".
QString XlsxSheet::numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A pending write wins over the parsed cell, so text read after setNumber() already shows the new
// value.
QString XlsxSheet::cellText(int row, int column, const QStringList &sharedStrings) const
{
    // The range check keeps keyOf inside the grid. The emptiness test skips the lookup when
    // nothing has been written.
    if (!m_writes.isEmpty() && row >= 1 && column >= 1 && row <= kMaxRow && column <= kMaxColumn) {
        const auto written = m_writes.constFind(keyOf(row, column));
        if (written != m_writes.cend())
            return numberText(*written);
    }
    const Cell *cell = cellAt(row, column);
    if (!cell)
        return QString();
    switch (cell->kind) {
    case Kind::Empty:
        return QString();
    case Kind::Number:
        return numberText(cell->number);
    case Kind::Bool:
        return cell->number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    // Shared strings are indices into the caller's table. value() gives an empty string for an
    // index past its end.
    case Kind::SharedString:
        return sharedStrings.value(cell->index);
    // Every other kind keeps its text in m_texts at cell->index, and an index past the end gives
    // an empty string.
    default:
        return m_texts.value(cell->index);
    }
}

// Non-finite values and coordinates outside the grid are refused. A second write to one cell
// replaces the first, since m_writes keeps one value per key.
bool XlsxSheet::setNumber(int row, int column, double value)
{
    if (!std::isfinite(value) || row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return false;
    m_writes.insert(keyOf(row, column), value);
    return true;
}

// Bijective base 26. For column 28, (28-1)%26 = 1 gives 'B' and n becomes 27/26 = 1; then (1-1)%26
// = 0 gives 'A'. The letters are "AB", and row 5 gives "AB5".
QString XlsxSheet::cellReference(int row, int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QLatin1Char(char('A' + (n - 1) % 26)));
    return letters + QString::number(row);
}

// Up to three capital letters, then the row digits. "AB5" gives column 1*26+2 = 28 and row 5.
bool XlsxSheet::parseReference(QStringView text, int *row, int *column)
{
    qsizetype i = 0;
    int col = 0;
    // The loop stops after three letters. A fourth letter is left at the front of the row text,
    // where toInt fails.
    while (i < text.size() && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z') && i < 3) {
        col = col * 26 + (text.at(i).unicode() - 'A' + 1);
        ++i;
    }
    // Refuses text with no letters, and letters with no row after them.
    if (i == 0 || i == text.size())
        return false;
    bool ok = false;
    const int r = text.mid(i).toInt(&ok);
    // toInt would accept a sign, as in "A+5". Requiring a digit right after the letters refuses
    // it, and the bounds refuse e.g. a column past kMaxColumn.
    if (!ok || !text.at(i).isDigit() || r < 1 || r > kMaxRow || col > kMaxColumn)
        return false;
    *row = r;
    *column = col;
    return true;
}

// Written element names carry the worksheet's prefix, so they match the part's own elements: with
// prefix "x", "c" becomes "x:c".
QString XlsxSheet::qualified(const char *localName) const
{
    const QString name = QString::fromLatin1(localName);
    return m_prefix.isEmpty() ? name : m_prefix + QLatin1Char(':') + name;
}

// A numeric cell with no t attribute. A style below zero means none, and no s attribute is
// written.
QByteArray XlsxSheet::cellXml(int row, int column, qint32 style, double number) const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartElement(qualified("c"));
    writer.writeAttribute(QStringLiteral("r"), cellReference(row, column));
    if (style >= 0)
        writer.writeAttribute(QStringLiteral("s"), QString::number(style));
    writer.writeTextElement(qualified("v"), numberText(number));
    writer.writeEndElement();
    return out;
}

// A cell whose shared formula went away: the same value, kept without the formula.
QByteArray XlsxSheet::keptValueXml(const Cell &cell) const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartElement(qualified("c"));
    writer.writeAttribute(QStringLiteral("r"), cellReference(cell.row(), cell.column()));
    if (cell.style >= 0)
        writer.writeAttribute(QStringLiteral("s"), QString::number(cell.style));
    // The cell's cached result is written under the t attribute of its kind, so the value survives
    // without its formula element.
    switch (cell.kind) {
    // An empty result keeps only the reference and the style.
    case Kind::Empty:
        break;
    case Kind::Number:
        writer.writeTextElement(qualified("v"), numberText(cell.number));
        break;
    case Kind::Bool:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
        // A boolean's value is written as 1 or 0.
        writer.writeTextElement(qualified("v"), cell.number != 0 ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case Kind::SharedString:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
        // The shared-string index is kept as it was, so the shared string table needs no change.
        writer.writeTextElement(qualified("v"), QString::number(cell.index));
        break;
    case Kind::Error:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("e"));
        writer.writeTextElement(qualified("v"), m_texts.value(cell.index));
        break;
    case Kind::Date:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("d"));
        writer.writeTextElement(qualified("v"), m_texts.value(cell.index));
        break;
    default:  // a formula's string result becomes an inline string
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        writer.writeStartElement(qualified("is"));
        writer.writeStartElement(qualified("t"));
        writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        writer.writeCharacters(m_texts.value(cell.index));
        writer.writeEndElement();
        writer.writeEndElement();
        break;
    }
    writer.writeEndElement();
    return out;
}

namespace {

// One splice of the stored bytes: [begin, end) is replaced by text, and begin == end makes it an
// insertion. order is the sheet key the edit concerns and breaks ties between edits at one place.
struct Edit
{
    qint32 begin;
    qint32 end;
    qint64 order;
    QByteArray text;
};

} // namespace

QByteArray XlsxSheet::saved(QStringList *droppedFormulas) const
{
    // Without writes, the stored bytes come back unchanged.
    if (m_writes.isEmpty())
        return m_bytes;

    QList<Edit> edits;
    QList<int> strippedGroups;
    QMap<int, QByteArray> cellsOfNewRows;  // row number -> new cells, in column order
    // Each write either replaces an existing cell's span, or is inserted into an open row, or is
    // collected for a row that must be written whole.
    for (auto it = m_writes.cbegin(); it != m_writes.cend(); ++it) {
        // Unpacks the key as (row-1)*kMaxColumn + (column-1), the form cellAt() looks up.
        const int row = int(it.key() / kMaxColumn) + 1;
        const int column = int(it.key() % kMaxColumn) + 1;
        if (const Cell *cell = cellAt(row, column)) {
            // The whole cell element is replaced, formula and old value included; only its style
            // is kept.
            edits.append({cell->begin, cell->end, it.key(), cellXml(row, column, cell->style, *it)});
            // The caller learns which cells lost their formula.
            if (cell->formula != Formula::None && droppedFormulas)
                droppedFormulas->append(cellReference(row, column));
            // Overwriting a shared formula's master removes the formula its children refer to. The
            // group is noted so the children are rewritten below.
            if (cell->formula == Formula::SharedMaster && cell->sharedGroup >= 0)
                strippedGroups.append(cell->sharedGroup);
            continue;
        }
        const QByteArray xml = cellXml(row, column, -1, *it);
        const Row *rowRecord = rowAt(row);
        // A row absent from the sheet, or one written as a self-closing tag, has no content span
        // to insert into.
        if (!rowRecord || rowRecord->selfClosing) {
            cellsOfNewRows[row] += xml;
            continue;
        }
        // After the last cell of the row that comes before this column, else first in the row.
        qint32 at = rowRecord->contentBegin;
        // Finds the first cell at or after this key. The key is not in m_cells, so the cell just
        // before it is the nearest one to the left, and it counts only if it is on this row.
        // Writing C3 into a row holding A3 and E3 inserts right after A3's end.
        const auto next = std::lower_bound(m_cells.cbegin(), m_cells.cend(), it.key(),
                                           [](const Cell &c, qint64 k) { return c.key < k; });
        if (next != m_cells.cbegin()) {
            const Cell &before = *(next - 1);
            if (before.row() == row)
                at = before.end;
        }
        // begin equals end, which makes this an insertion.
        edits.append({at, at, it.key(), xml});
    }

    // The other cells of a shared formula whose first cell was overwritten would refer to a formula that is
    // gone: they keep their values without it.
    if (!strippedGroups.isEmpty()) {
        for (const Cell &cell : m_cells) {
            // Children overwritten themselves are skipped, because their own edit already replaces
            // their span.
            if (cell.formula != Formula::SharedChild || !strippedGroups.contains(cell.sharedGroup)
                || m_writes.contains(cell.key))
                continue;
            edits.append({cell.begin, cell.end, cell.key, keptValueXml(cell)});
            if (droppedFormulas)
                droppedFormulas->append(cellReference(cell.row(), cell.column()));
        }
    }

    // Rows that must be written whole: a self-closing row gets its cells, a missing row is inserted before
    // the next row (or at the end of the sheet data).
    QByteArray rowsAtEnd;
    // QMap iterates by row number, so rows gathered for the end come out in ascending order.
    for (auto it = cellsOfNewRows.cbegin(); it != cellsOfNewRows.cend(); ++it) {
        const int number = it.key();
        const QByteArray rowName = qualified("row").toUtf8();
        // A row found here is self-closing. Its start tag is reused with "/>" turned into ">", so
        // its attributes stay.
        if (const Row *existing = rowAt(number)) {
            QByteArray head = m_bytes.mid(existing->begin, existing->end - existing->begin);
            head.chop(2);  // "/>"
            // The key of column 1 of this row sorts this edit among other edits at the same place.
            edits.append({existing->begin, existing->end, qint64(number - 1) * kMaxColumn,
                          head + '>' + *it + "</" + rowName + '>'});
            continue;
        }
        // A new row carries only its r attribute.
        const QByteArray rowXml = '<' + rowName + " r=\"" + QByteArray::number(number) + "\">" + *it + "</"
                                  + rowName + '>';
        // rowAt() found no row of this number, so this is the first row with a higher number, and
        // the new row goes right before it.
        const auto after = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                            [](const Row &row, int n) { return row.number < n; });
        if (after != m_rows.cend())
            edits.append({after->begin, after->begin, qint64(number - 1) * kMaxColumn, rowXml});
        else
            rowsAtEnd += rowXml;
    }
    if (!rowsAtEnd.isEmpty()) {
        // A self-closing sheetData element is rewritten as its start tag, the rows and an end tag.
        if (m_sheetDataSelfClosing) {
            const QByteArray name = qualified("sheetData").toUtf8();
            QByteArray head = m_bytes.mid(m_sheetDataBegin, m_sheetDataEnd - m_sheetDataBegin);
            head.chop(2);
            edits.append({m_sheetDataBegin, m_sheetDataEnd, 0, head + '>' + rowsAtEnd + "</" + name + '>'});
        } else {
            // Inserted at the end of the sheet data's content. The order equals the key of row
            // kMaxRow+1, past every cell key, so it sorts after any other insertion there.
            edits.append({m_sheetDataContentEnd, m_sheetDataContentEnd, qint64(kMaxRow) * kMaxColumn, rowsAtEnd});
        }
    }

    // Insertions at a place come before a replacement that starts there, and in sheet order.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        // At one byte an insertion precedes a replacement. A new cell placed at the end of A3
        // lands before a replacement of the next cell, which starts at that same byte.
        if (a.begin != b.begin)
            return a.begin < b.begin;
        const bool aInsert = a.begin == a.end, bInsert = b.begin == b.end;
        if (aInsert != bInsert)
            return aInsert;
        // Insertions at one place keep sheet order: new cells C3 and D3, both placed after A3,
        // come out as C3 then D3.
        return a.order < b.order;
    });
    QByteArray out;
    // The original size plus all new text is an upper bound, since replaced spans only take bytes
    // away.
    qsizetype extra = 0;
    for (const Edit &edit : edits)
        extra += edit.text.size();
    out.reserve(m_bytes.size() + extra);
    qint32 at = 0;
    for (const Edit &edit : edits) {
        if (edit.begin < at)
            continue;  // two edits of one span cannot happen; never write a span twice
        // Copies the untouched bytes up to the edit, then the edit's text, then moves past the
        // replaced span.
        out.append(m_bytes.constData() + at, edit.begin - at);
        out.append(edit.text);
        at = edit.end;
    }
    // The bytes after the last edit.
    out.append(m_bytes.constData() + at, m_bytes.size() - at);
    return out;
}
