/*
 * Keeps one worksheet's cells as compact records that remember their byte spans in the part,
 * answers lookups by place, and writes numeric changes back by splicing them into those bytes. A
 * reader calls startReading, fills cells, rows and the sheetData span through the checks and
 * append methods, and ends with finishReading. finishReading sorts cells by key and rows by number
 * and builds the per-row index that cellAt searches. setNumber only records a write; cellText
 * shows writes over read values. saved takes the same part bytes again, turns each write into a
 * replacement or an insertion at a byte offset, sorts these edits and copies the part with them
 * applied.
 */
#include "XlsxSheet.h"

#include "XlsxParts.h"
#include "XlsxReadContext.h"
#include "XlsxStringEscape.h"
#include "XlsxXmlChars.h"

#include <QLocale>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

// Must run before any filling call: it clears cells, rows, texts, writes and the sheetData span,
// so hasData() is false again and a second reading starts from nothing.
void XlsxSheet::startReading(qsizetype partSize)
{
    m_cells.resize(0);  // the room stays, for a second reader of the same part
    m_rows.clear();
    m_rowStarts.clear();
    m_textPool.clear();
    m_textEnds.clear();
    m_writes.clear();
    m_prefix.clear();
    m_data = Data();
    m_lastRow = 0;
    m_partSize = partSize;
    // A part of 3,200 bytes reserves room for 100 cells; the cap keeps a large part from reserving
    // more than the sheet accepts.
    m_cells.reserve(qMin<qsizetype>(partSize / 32, kMaxCells));  // about the smallest a cell element is
}

// Asked before a cell is appended: true while the count is under kMaxCells, otherwise the answer
// failAtBound gives after the refusal is reported.
bool XlsxSheet::roomForCell(XlsxReadContext &context) const
{
    return m_cells.size() < kMaxCells
           || context.failAtBound(QStringLiteral("worksheet: more than %1 cells").arg(kMaxCells));
}

bool XlsxSheet::roomForRow(XlsxReadContext &context) const
{
    return m_rows.size() < kMaxRowElements
           || context.failAtBound(QStringLiteral("worksheet: more than %1 rows").arg(kMaxRowElements));
}

bool XlsxSheet::numberFits(const Cell &cell, qsizetype chars, XlsxReadContext &context) const
{
    return chars <= kMaxNumberChars
           || context.failAtBound(QStringLiteral("worksheet: cell %1 holds a number of more than %2 characters")
                                      .arg(cellReference(cell.row(), cell.column()))
                                      .arg(kMaxNumberChars));
}

bool XlsxSheet::keepText(Cell *cell, Kind kind, QByteArrayView utf8, XlsxReadContext &context)
{
    // UTF-16 never needs more units than UTF-8 needs bytes, so a text within the limit in bytes
    // skips counting its units.
    if (utf8.size() > XlsxParts::kMaxTextChars && XlsxXmlChars::utf16Length(utf8) > XlsxParts::kMaxTextChars)
        return context.failAtBound(QStringLiteral("worksheet: cell %1 holds a text of more than %2 characters")
                                       .arg(cellReference(cell->row(), cell->column()))
                                       .arg(XlsxParts::kMaxTextChars));
    cell->kind = kind;
    // The index is the number of texts already kept and m_textEnds gets the new end: texts "ab"
    // then "cde" give the pool "abcde", ends [2, 5] and indexes 0 and 1.
    cell->index = qint32(m_textEnds.size());
    m_textPool.append(utf8);
    m_textEnds.append(qint32(m_textPool.size()));
    return true;
}

void XlsxSheet::appendRow(const Row &row)
{
    m_rows.append(row);
    m_lastRow = std::max(m_lastRow, row.number);
}

void XlsxSheet::finishReading()
{
    // Example: 1,000 cells in room for 1,300 exceed 1,250 and give room back; room for 1,200 is
    // kept.
    if (m_cells.capacity() > m_cells.size() + m_cells.size() / 4)
        m_cells.squeeze();  // the guess above was for a part of small cells
    const auto byKey = [](const Cell &a, const Cell &b) { return a.key < b.key; };
    // A part already in sheet order skips the sort; stable sorting keeps cells of one key in
    // reading order, so lower_bound in cellAt finds the first one read.
    if (!std::is_sorted(m_cells.begin(), m_cells.end(), byKey))
        std::stable_sort(m_cells.begin(), m_cells.end(), byKey);
    const auto byNumber = [](const Row &a, const Row &b) { return a.number < b.number; };
    if (!std::is_sorted(m_rows.begin(), m_rows.end(), byNumber))
        std::stable_sort(m_rows.begin(), m_rows.end(), byNumber);
    // Must follow the sort: the index counts positions in sorted m_cells.
    indexRows();
}

// Where each row's cells begin, so that finding a cell searches its row alone.
void XlsxSheet::indexRows()
{
    // Row r's cells are m_cells[m_rowStarts[r - 1]] up to m_rowStarts[r]. Cells in rows 1, 1 and 3
    // with m_lastRow 3 give [0, 2, 2, 3], so row 2 gets the empty range 2..2.
    m_rowStarts.resize(m_lastRow + 1);
    qsizetype at = 0;
    for (int row = 1; row <= m_lastRow + 1; ++row) {
        while (at < m_cells.size() && m_cells.at(at).row() < row)
            ++at;
        m_rowStarts[row - 1] = qint32(at);
    }
}

QString XlsxSheet::text(qint32 index) const
{
    // An index outside the kept texts, such as the -1 of a cell with none, gives an empty string.
    if (index < 0 || index >= m_textEnds.size())
        return QString();
    const qint32 begin = index == 0 ? 0 : m_textEnds.at(index - 1);
    return XlsxXmlChars::decoded(QByteArrayView(m_textPool).sliced(begin, m_textEnds.at(index) - begin));
}

const XlsxSheet::Cell *XlsxSheet::cellAt(int row, int column) const
{
    // These bounds keep m_rowStarts.at(row) within its m_lastRow + 1 entries; finishReading must
    // have built them.
    if (row < 1 || row > m_lastRow || column < 1 || column > kMaxColumn)
        return nullptr;
    const qint64 key = keyOf(row, column);
    const auto end = m_cells.cbegin() + m_rowStarts.at(row);
    const auto it = std::lower_bound(m_cells.cbegin() + m_rowStarts.at(row - 1), end, key,
                                     [](const Cell &cell, qint64 k) { return cell.key < k; });
    return it != end && it->key == key ? &*it : nullptr;
}

const XlsxSheet::Row *XlsxSheet::rowAt(int number) const
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                     [](const Row &row, int n) { return row.number < n; });
    return it != m_rows.cend() && it->number == number ? &*it : nullptr;
}

QString XlsxSheet::numberText(double value)
{
    // The shortest text that reads back as the same double: 0.1 gives "0.1", while 0.1 + 0.2 gives
    // "0.30000000000000004".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString XlsxSheet::cellText(int row, int column, const QStringList &sharedStrings) const
{
    // The bounds come before keyOf because a place outside the sheet can share a key with one
    // inside: keyOf(2, 0) is 16383, as is keyOf(1, 16384).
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
    case Kind::SharedString:
        // An index past the shared strings gives an empty string.
        return sharedStrings.value(cell->index);
    default:
        return text(cell->index);
    }
}

bool XlsxSheet::setNumber(int row, int column, double value)
{
    // A second write to one place replaces the first; the cells themselves change only in what
    // saved() returns.
    if (!std::isfinite(value) || row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return false;
    m_writes.insert(keyOf(row, column), value);
    return true;
}

QString XlsxSheet::cellReference(int row, int column)
{
    QString letters;
    // Base 26 with no zero digit, last letter first: column 28 gives B ((28 - 1) % 26 = 1), then n
    // = 27 / 26 = 1 gives A, so "AB"; column 26 gives "Z" alone.
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QLatin1Char(char('A' + (n - 1) % 26)));
    return letters + QString::number(row);
}

bool XlsxSheet::parseReference(QStringView text, int *row, int *column)
{
    qsizetype i = 0;
    int col = 0;
    // Three letters reach the last column XFD = 24 * 676 + 6 * 26 + 4 = 16384; "ABCD1" stops after
    // C and "D1" then fails as a number. Lowercase letters are refused.
    while (i < text.size() && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z') && i < 3) {
        col = col * 26 + (text.at(i).unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == text.size())
        return false;
    bool ok = false;
    const int r = text.mid(i).toInt(&ok);
    // The digit check refuses a sign toInt might take; three letters reach ZZZ = 18278, so the
    // column limit refuses "XFE1".
    if (!ok || !text.at(i).isDigit() || r < 1 || r > kMaxRow || col > kMaxColumn)
        return false;
    *row = r;
    *column = col;
    return true;
}

QString XlsxSheet::qualified(const char *localName) const
{
    const QString name = QString::fromLatin1(localName);
    return m_prefix.isEmpty() ? name : m_prefix + QLatin1Char(':') + name;
}

// Written as QXmlStreamWriter would write it; nothing in it needs escaping.
void XlsxSheet::appendCellXml(QByteArray *out, int row, int column, qint32 style, double number) const
{
    const QByteArray prefix = m_prefix.isEmpty() ? QByteArray() : m_prefix.toUtf8() + ':';
    char letters[4];
    int count = 0;
    for (int n = column; n > 0 && count < 4; n = (n - 1) / 26)
        letters[count++] = char('A' + (n - 1) % 26);
    // For prefix "x", row 3, column 2, style 5 and value 1.5 this writes <x:c r="B3"
    // s="5"><x:v>1.5</x:v></x:c>.
    out->append('<').append(prefix).append("c r=\"");
    while (count > 0)
        out->append(letters[--count]);
    out->append(QByteArray::number(row)).append('"');
    if (style >= 0)
        out->append(" s=\"").append(QByteArray::number(style)).append('"');
    out->append("><").append(prefix).append("v>").append(numberText(number).toLatin1());
    out->append("</").append(prefix).append("v></").append(prefix).append("c>");
}

// A cell whose shared formula went away: the same value, kept without the formula.
QByteArray XlsxSheet::keptValueXml(const Cell &cell) const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartElement(qualified("c"));
    writer.writeAttribute(QStringLiteral("r"), cellReference(cell.row(), cell.column()));
    // The stream writer takes attributes only before the first child, so t is set in each case
    // ahead of its value.
    if (cell.style >= 0)
        writer.writeAttribute(QStringLiteral("s"), QString::number(cell.style));
    switch (cell.kind) {
    case Kind::Empty:
        break;
    case Kind::Number:
        writer.writeTextElement(qualified("v"), numberText(cell.number));
        break;
    case Kind::Bool:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
        writer.writeTextElement(qualified("v"), cell.number != 0 ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case Kind::SharedString:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
        // The index is written back unchanged, so the shared string table needs no change.
        writer.writeTextElement(qualified("v"), QString::number(cell.index));
        break;
    case Kind::Error:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("e"));
        writer.writeTextElement(qualified("v"), text(cell.index));
        break;
    case Kind::Date:
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("d"));
        writer.writeTextElement(qualified("v"), text(cell.index));
        break;
    default:  // a formula's string result becomes an inline string
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        writer.writeStartElement(qualified("is"));
        writer.writeStartElement(qualified("t"));
        writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        // Escaped as a reader of inline strings reads them, so the text reads back as it was.
        writer.writeCharacters(XlsxStringEscape::encoded(text(cell.index)));
        writer.writeEndElement();
        writer.writeEndElement();
        break;
    }
    writer.writeEndElement();
    return out;
}

namespace {

// A span of the part replaced by (or, when empty, a place given) a text of the pool.
struct Edit
{
    qint32 begin;
    qint32 end;
    // Sheet order of the edit (a cell key or a row's first key), which orders edits at one offset.
    qint64 order;
    qsizetype textBegin;
    qsizetype textEnd;
};

} // namespace

QByteArray XlsxSheet::saved(const QByteArray &part, QStringList *droppedFormulas) const
{
    // The size is the only check that these are the bytes read, and the kept offsets are used into
    // them.
    if (part.size() != m_partSize)
        return QByteArray();
    if (m_writes.isEmpty())
        return part;

    QList<Edit> edits;
    edits.reserve(m_writes.size());
    QByteArray pool;  // the texts of the edits, one after the other
    pool.reserve(m_writes.size() * 40);
    // Edits keep offsets into the pool rather than pointers, since the pool moves as it grows.
    const auto edit = [&](qint32 begin, qint32 end, qint64 order, const QByteArray &text) {
        edits.append({begin, end, order, pool.size(), pool.size() + text.size()});
        pool += text;
    };
    QList<int> strippedGroups;
    QMap<int, QByteArray> cellsOfNewRows;  // row number -> new cells, in column order
    for (auto it = m_writes.cbegin(); it != m_writes.cend(); ++it) {
        const int row = int(it.key() / kMaxColumn) + 1;
        const int column = int(it.key() % kMaxColumn) + 1;
        if (const Cell *cell = cellAt(row, column)) {
            const qsizetype from = pool.size();
            appendCellXml(&pool, row, column, cell->style, *it);
            edits.append({cell->begin, cell->end, it.key(), from, pool.size()});
            if (cell->formula != Formula::None && droppedFormulas)
                droppedFormulas->append(cellReference(row, column));
            if (cell->formula == Formula::SharedMaster && cell->sharedGroup >= 0)
                strippedGroups.append(cell->sharedGroup);
            continue;
        }
        const Row *rowRecord = rowAt(row);
        // A missing row or a <row/> has no content to insert into, so its new cells are gathered
        // and the row is written whole below.
        if (!rowRecord || rowRecord->selfClosing) {
            appendCellXml(&cellsOfNewRows[row], row, column, -1, *it);
            continue;
        }
        // After the last cell of the row that comes before this column, else first in the row.
        qint32 at = rowRecord->contentBegin;
        // With cells B3 and D3, writing C3 finds D3 and inserts at the end of B3; writing A3 finds
        // B3, whose predecessor is in another row or absent, and inserts just after the <row>
        // start tag.
        const auto next = std::lower_bound(m_cells.cbegin(), m_cells.cend(), it.key(),
                                           [](const Cell &c, qint64 k) { return c.key < k; });
        if (next != m_cells.cbegin()) {
            const Cell &before = *(next - 1);
            if (before.row() == row)
                at = before.end;
        }
        const qsizetype from = pool.size();
        appendCellXml(&pool, row, column, -1, *it);
        edits.append({at, at, it.key(), from, pool.size()});
    }

    // The other cells of a shared formula whose first cell was overwritten would refer to a formula that is
    // gone: they keep their values without it.
    if (!strippedGroups.isEmpty()) {
        // A child that was itself written was replaced above, so a second edit of its span is
        // avoided.
        for (const Cell &cell : m_cells) {
            if (cell.formula != Formula::SharedChild || !strippedGroups.contains(cell.sharedGroup)
                || m_writes.contains(cell.key))
                continue;
            edit(cell.begin, cell.end, cell.key, keptValueXml(cell));
            if (droppedFormulas)
                droppedFormulas->append(cellReference(cell.row(), cell.column()));
        }
    }

    // Rows that must be written whole: a self-closing row gets its cells, a missing row is inserted before
    // the next row (or at the end of the sheet data).
    QByteArray rowsAtEnd;
    const QByteArray rowName = qualified("row").toUtf8();
    for (auto it = cellsOfNewRows.cbegin(); it != cellsOfNewRows.cend(); ++it) {
        const int number = it.key();
        if (const Row *existing = rowAt(number)) {
            // The row's own start tag, attributes and all, is reused by taking its bytes without
            // "/>"; the order is the key of its first column.
            QByteArray head = part.mid(existing->begin, existing->end - existing->begin);
            head.chop(2);  // "/>"
            edit(existing->begin, existing->end, qint64(number - 1) * kMaxColumn,
                 head + '>' + *it + "</" + rowName + '>');
            continue;
        }
        const QByteArray rowXml = '<' + rowName + " r=\"" + QByteArray::number(number) + "\">" + *it + "</"
                                  + rowName + '>';
        // rowAt found no row of this number, so the first row at or past it has a larger one and
        // the new row goes just before its start tag.
        const auto after = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                            [](const Row &row, int n) { return row.number < n; });
        if (after != m_rows.cend())
            edit(after->begin, after->begin, qint64(number - 1) * kMaxColumn, rowXml);
        else
            rowsAtEnd += rowXml;
    }
    if (!rowsAtEnd.isEmpty()) {
        // A <sheetData/> is rewritten whole with an end tag; otherwise the rows go just before
        // </sheetData>, with an order past every cell key.
        if (m_data.selfClosing) {
            const QByteArray name = qualified("sheetData").toUtf8();
            QByteArray head = part.mid(m_data.begin, m_data.end - m_data.begin);
            head.chop(2);
            edit(m_data.begin, m_data.end, 0, head + '>' + rowsAtEnd + "</" + name + '>');
        } else {
            edit(m_data.contentEnd, m_data.contentEnd, qint64(kMaxRow) * kMaxColumn, rowsAtEnd);
        }
    }

    // Insertions at a place come before a replacement that starts there, and in sheet order.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        if (a.begin != b.begin)
            return a.begin < b.begin;
        const bool aInsert = a.begin == a.end, bInsert = b.begin == b.end;
        if (aInsert != bInsert)
            return aInsert;
        return a.order < b.order;
    });
    QByteArray out;
    out.reserve(part.size() + pool.size());
    qint32 at = 0;
    for (const Edit &e : edits) {
        if (e.begin < at)
            continue;  // two edits of one span cannot happen; never write a span twice
        // Bytes between edits are copied unchanged; an insertion leaves at where it was, so the
        // next edit at that offset lands after it.
        out.append(part.constData() + at, e.begin - at);
        out.append(pool.constData() + e.textBegin, e.textEnd - e.textBegin);
        at = e.end;
    }
    out.append(part.constData() + at, part.size() - at);
    return out;
}
