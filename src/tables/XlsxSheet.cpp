#include "XlsxSheet.h"

#include "XlsxParts.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

// Reads one worksheet part. The stream reader decodes the UTF-8 bytes and reports positions in UTF-16 units;
// the walker turns them into byte offsets of the part, moving forward only.
class XlsxSheetReader
{
public:
    XlsxSheetReader(XlsxSheet &sheet, const QByteArray &xml) : m_sheet(sheet), m_xml(xml), m_reader(xml)
    {
        // The reader does not count a byte-order mark as a character.
        if (xml.startsWith("\xEF\xBB\xBF"))
            m_walkBytes = 3;
    }

    bool read();

private:
    bool fail(const QString &why)
    {
        m_sheet.m_error = QStringLiteral("worksheet: %1 (line %2)").arg(why).arg(m_reader.lineNumber());
        return false;
    }
    // The reader may have looked past a tag by the time it reports it; a start tag holds no other "<" (not
    // even in attribute values), so its first byte is the last "<" before the tag's end.
    qint32 tagBegin() { return qint32(m_xml.lastIndexOf('<', bytes(m_reader.characterOffset()) - 1)); }
    qint32 tagEnd()
    {
        qint32 end = bytes(m_reader.characterOffset());
        while (end > 0 && m_xml.at(end - 1) != '>')
            --end;
        return end;
    }
    qint32 bytes(qint64 chars);

    bool readSheetData();
    bool readRow(int number);
    bool readCell(int row, int *previousColumn);
    const QString &readValue();

    XlsxSheet &m_sheet;
    const QByteArray &m_xml;
    QXmlStreamReader m_reader;
    qint64 m_walkChars = 0;
    qint64 m_walkBytes = 0;
    QString m_value;  // reused for every <v>, so reading a number allocates nothing
};

// The reader has checked the bytes as UTF-8: a sequence of four bytes is two UTF-16 units, any other one.
qint32 XlsxSheetReader::bytes(qint64 chars)
{
    if (chars < m_walkChars) {
        m_walkChars = 0;
        m_walkBytes = m_xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    }
    const uchar *data = reinterpret_cast<const uchar *>(m_xml.constData());
    const qint64 size = m_xml.size();
    while (m_walkChars < chars && m_walkBytes < size) {
        const uchar lead = data[m_walkBytes];
        const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        m_walkChars += length == 4 ? 2 : 1;
        m_walkBytes += length;
    }
    return qint32(qMin(m_walkBytes, size));
}

bool XlsxSheetReader::read()
{
    // Offsets are worked out over UTF-8; a part in another encoding is refused rather than misread.
    if (m_xml.left(4).contains('\0') || m_xml.startsWith("\xFF\xFE") || m_xml.startsWith("\xFE\xFF"))
        return fail(QStringLiteral("the part is not UTF-8"));
    if (m_reader.readNext() == QXmlStreamReader::StartDocument) {
        const QStringView encoding = m_reader.documentEncoding();
        if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("the part is in %1, not UTF-8").arg(encoding));
    }
    if (!m_reader.readNextStartElement())
        return fail(m_reader.hasError() ? m_reader.errorString() : QStringLiteral("no root element"));
    if (m_reader.name() != QLatin1String("worksheet"))
        return fail(QStringLiteral("root element %1 is not a worksheet").arg(m_reader.name()));
    m_sheet.m_prefix = m_reader.prefix().toString();
    while (m_reader.readNextStartElement()) {
        if (m_reader.name() == QLatin1String("sheetData") && m_sheet.m_sheetDataBegin < 0) {
            if (!readSheetData())
                return false;
        } else {
            m_reader.skipCurrentElement();
        }
    }
    // Whatever follows the root must be well-formed too.
    while (!m_reader.atEnd())
        m_reader.readNext();
    if (m_reader.hasError())
        return fail(m_reader.errorString());
    if (m_sheet.m_sheetDataBegin < 0)
        return fail(QStringLiteral("no sheetData"));
    return true;
}

bool XlsxSheetReader::readSheetData()
{
    XlsxSheet &s = m_sheet;
    s.m_sheetDataBegin = tagBegin();
    const qint32 contentBegin = tagEnd();
    s.m_sheetDataContentBegin = contentBegin;
    int previousRow = 0;
    while (m_reader.readNextStartElement()) {
        if (m_reader.name() != QLatin1String("row")) {
            m_reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const QStringView r = attributes.value(QLatin1String("r"));
        int number = previousRow + 1;
        if (!r.isEmpty()) {
            bool ok = false;
            number = r.toInt(&ok);
            if (!ok)
                return fail(QStringLiteral("row number %1").arg(r));
        }
        if (number < 1 || number > XlsxSheet::kMaxRow)
            return fail(QStringLiteral("row number %1 out of range").arg(number));
        if (!readRow(number))
            return false;
        previousRow = number;
    }
    if (m_reader.hasError())
        return fail(m_reader.errorString());
    const qint32 end = tagEnd();
    s.m_sheetDataSelfClosing = end == contentBegin;
    s.m_sheetDataContentEnd = s.m_sheetDataSelfClosing ? contentBegin : qint32(m_xml.lastIndexOf('<', end - 1));
    s.m_sheetDataEnd = end;
    return true;
}

bool XlsxSheetReader::readRow(int number)
{
    XlsxSheet::Row row;
    row.number = number;
    row.begin = tagBegin();
    row.contentBegin = tagEnd();
    int previousColumn = 0;
    while (m_reader.readNextStartElement()) {
        if (m_reader.name() != QLatin1String("c")) {
            m_reader.skipCurrentElement();
            continue;
        }
        if (!readCell(number, &previousColumn))
            return false;
    }
    if (m_reader.hasError())
        return fail(m_reader.errorString());
    row.end = tagEnd();
    row.selfClosing = row.end == row.contentBegin;
    m_sheet.m_rows.append(row);
    m_sheet.m_lastRow = std::max(m_sheet.m_lastRow, number);
    return true;
}

// The text of a <v> element, as readElementText gives it, in a buffer that keeps its capacity.
const QString &XlsxSheetReader::readValue()
{
    m_value.resize(0);
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Characters:
            m_value += m_reader.text();
            break;
        case QXmlStreamReader::EndElement:
            return m_value;
        case QXmlStreamReader::StartElement:
            m_reader.raiseError(QStringLiteral("an element inside a cell value"));
            return m_value;
        default:
            break;
        }
    }
    return m_value;
}

bool XlsxSheetReader::readCell(int row, int *previousColumn)
{
    XlsxSheet::Cell cell;
    m_value.resize(0);
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const QStringView ref = attributes.value(QLatin1String("r"));
    int column = *previousColumn + 1;
    if (!ref.isEmpty()) {
        int refRow = 0;
        if (!XlsxSheet::parseReference(ref, &refRow, &column))
            return fail(QStringLiteral("cell reference %1").arg(ref));
        if (refRow != row)
            return fail(QStringLiteral("cell %1 outside row %2").arg(ref).arg(row));
    }
    if (column < 1 || column > XlsxSheet::kMaxColumn)
        return fail(QStringLiteral("column %1 out of range in row %2").arg(column).arg(row));
    *previousColumn = column;
    cell.key = qint64(row - 1) * XlsxSheet::kMaxColumn + (column - 1);
    const QStringView style = attributes.value(QLatin1String("s"));
    if (!style.isEmpty()) {
        bool ok = false;
        cell.style = style.toInt(&ok);
        if (!ok || cell.style < 0)
            cell.style = -1;
    }
    const QStringView type = attributes.value(QLatin1String("t"));
    cell.begin = tagBegin();

    const QString &value = m_value;
    bool hasValue = false;
    QString inlineText;
    bool hasInline = false;
    while (m_reader.readNextStartElement()) {
        const QStringView name = m_reader.name();
        if (name == QLatin1String("v")) {
            readValue();
            hasValue = true;
        } else if (name == QLatin1String("f")) {
            const QXmlStreamAttributes f = m_reader.attributes();
            if (f.value(QLatin1String("t")) == QLatin1String("shared")) {
                bool ok = false;
                cell.sharedGroup = f.value(QLatin1String("si")).toInt(&ok);
                if (!ok)
                    cell.sharedGroup = -1;
                cell.formula = f.hasAttribute(QLatin1String("ref")) ? XlsxSheet::Formula::SharedMaster
                                                                     : XlsxSheet::Formula::SharedChild;
            } else {
                cell.formula = XlsxSheet::Formula::Own;
            }
            m_reader.skipCurrentElement();
        } else if (name == QLatin1String("is")) {
            inlineText = XlsxParts::readStringItem(m_reader);
            hasInline = true;
        } else {
            m_reader.skipCurrentElement();
        }
    }
    if (m_reader.hasError())
        return fail(m_reader.errorString());
    cell.end = tagEnd();

    using Kind = XlsxSheet::Kind;
    const auto keepText = [&](Kind kind, const QString &text) {
        cell.kind = kind;
        cell.index = int(m_sheet.m_texts.size());
        m_sheet.m_texts.append(QString(text.constData(), text.size()));  // a copy of its own size
    };
    if (type.isEmpty() || type == QLatin1String("n")) {
        if (hasValue) {
            bool ok = false;
            cell.number = value.toDouble(&ok);
            if (ok)
                cell.kind = Kind::Number;
            else
                keepText(Kind::Text, value);
        }
    } else if (type == QLatin1String("s")) {
        bool ok = false;
        cell.index = value.toInt(&ok);
        cell.kind = ok && cell.index >= 0 ? Kind::SharedString : Kind::Empty;
    } else if (type == QLatin1String("inlineStr")) {
        keepText(Kind::InlineString, hasInline ? inlineText : value);
    } else if (type == QLatin1String("str")) {
        keepText(Kind::FormulaString, value);
    } else if (type == QLatin1String("b")) {
        if (hasValue) {
            cell.kind = Kind::Bool;
            cell.number = (value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true")) ? 1 : 0;
        }
    } else if (type == QLatin1String("e")) {
        keepText(Kind::Error, value);
    } else if (type == QLatin1String("d")) {
        keepText(Kind::Date, value);
    } else if (hasValue) {
        keepText(Kind::Text, value);
    }
    m_sheet.m_cells.append(cell);
    return true;
}

// ---------------------------------------------------------------------------------------------------------

bool XlsxSheet::parse(const QByteArray &xml)
{
    *this = XlsxSheet();
    if (xml.size() > kMaxBytes) {
        m_error = QStringLiteral("worksheet of %1 bytes is too large").arg(xml.size());
        return false;
    }
    m_bytes = xml;
    m_cells.reserve(qMin<qsizetype>(xml.size() / 32, 1 << 21));  // about the smallest a cell element is
    XlsxSheetReader reader(*this, m_bytes);
    if (!reader.read()) {
        const QString error = m_error;
        *this = XlsxSheet();
        m_error = error;
        return false;
    }
    const auto byKey = [](const Cell &a, const Cell &b) { return a.key < b.key; };
    if (!std::is_sorted(m_cells.begin(), m_cells.end(), byKey))
        std::stable_sort(m_cells.begin(), m_cells.end(), byKey);
    const auto byNumber = [](const Row &a, const Row &b) { return a.number < b.number; };
    if (!std::is_sorted(m_rows.begin(), m_rows.end(), byNumber))
        std::stable_sort(m_rows.begin(), m_rows.end(), byNumber);
    return true;
}

const XlsxSheet::Cell *XlsxSheet::cellAt(int row, int column) const
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return nullptr;
    const qint64 key = keyOf(row, column);
    const auto it = std::lower_bound(m_cells.cbegin(), m_cells.cend(), key,
                                     [](const Cell &cell, qint64 k) { return cell.key < k; });
    return it != m_cells.cend() && it->key == key ? &*it : nullptr;
}

const XlsxSheet::Row *XlsxSheet::rowAt(int number) const
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                     [](const Row &row, int n) { return row.number < n; });
    return it != m_rows.cend() && it->number == number ? &*it : nullptr;
}

QString XlsxSheet::numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString XlsxSheet::cellText(int row, int column, const QStringList &sharedStrings) const
{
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
        return sharedStrings.value(cell->index);
    default:
        return m_texts.value(cell->index);
    }
}

bool XlsxSheet::setNumber(int row, int column, double value)
{
    if (!std::isfinite(value) || row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return false;
    m_writes.insert(keyOf(row, column), value);
    return true;
}

QString XlsxSheet::cellReference(int row, int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QLatin1Char(char('A' + (n - 1) % 26)));
    return letters + QString::number(row);
}

bool XlsxSheet::parseReference(QStringView text, int *row, int *column)
{
    qsizetype i = 0;
    int col = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z') && i < 3) {
        col = col * 26 + (text.at(i).unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == text.size())
        return false;
    bool ok = false;
    const int r = text.mid(i).toInt(&ok);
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
    if (m_writes.isEmpty())
        return m_bytes;

    QList<Edit> edits;
    QList<int> strippedGroups;
    QMap<int, QByteArray> cellsOfNewRows;  // row number -> new cells, in column order
    for (auto it = m_writes.cbegin(); it != m_writes.cend(); ++it) {
        const int row = int(it.key() / kMaxColumn) + 1;
        const int column = int(it.key() % kMaxColumn) + 1;
        if (const Cell *cell = cellAt(row, column)) {
            edits.append({cell->begin, cell->end, it.key(), cellXml(row, column, cell->style, *it)});
            if (cell->formula != Formula::None && droppedFormulas)
                droppedFormulas->append(cellReference(row, column));
            if (cell->formula == Formula::SharedMaster && cell->sharedGroup >= 0)
                strippedGroups.append(cell->sharedGroup);
            continue;
        }
        const QByteArray xml = cellXml(row, column, -1, *it);
        const Row *rowRecord = rowAt(row);
        if (!rowRecord || rowRecord->selfClosing) {
            cellsOfNewRows[row] += xml;
            continue;
        }
        // After the last cell of the row that comes before this column, else first in the row.
        qint32 at = rowRecord->contentBegin;
        const auto next = std::lower_bound(m_cells.cbegin(), m_cells.cend(), it.key(),
                                           [](const Cell &c, qint64 k) { return c.key < k; });
        if (next != m_cells.cbegin()) {
            const Cell &before = *(next - 1);
            if (before.row() == row)
                at = before.end;
        }
        edits.append({at, at, it.key(), xml});
    }

    // The other cells of a shared formula whose first cell was overwritten would refer to a formula that is
    // gone: they keep their values without it.
    if (!strippedGroups.isEmpty()) {
        for (const Cell &cell : m_cells) {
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
    for (auto it = cellsOfNewRows.cbegin(); it != cellsOfNewRows.cend(); ++it) {
        const int number = it.key();
        const QByteArray rowName = qualified("row").toUtf8();
        if (const Row *existing = rowAt(number)) {
            QByteArray head = m_bytes.mid(existing->begin, existing->end - existing->begin);
            head.chop(2);  // "/>"
            edits.append({existing->begin, existing->end, qint64(number - 1) * kMaxColumn,
                          head + '>' + *it + "</" + rowName + '>'});
            continue;
        }
        const QByteArray rowXml = '<' + rowName + " r=\"" + QByteArray::number(number) + "\">" + *it + "</"
                                  + rowName + '>';
        const auto after = std::lower_bound(m_rows.cbegin(), m_rows.cend(), number,
                                            [](const Row &row, int n) { return row.number < n; });
        if (after != m_rows.cend())
            edits.append({after->begin, after->begin, qint64(number - 1) * kMaxColumn, rowXml});
        else
            rowsAtEnd += rowXml;
    }
    if (!rowsAtEnd.isEmpty()) {
        if (m_sheetDataSelfClosing) {
            const QByteArray name = qualified("sheetData").toUtf8();
            QByteArray head = m_bytes.mid(m_sheetDataBegin, m_sheetDataEnd - m_sheetDataBegin);
            head.chop(2);
            edits.append({m_sheetDataBegin, m_sheetDataEnd, 0, head + '>' + rowsAtEnd + "</" + name + '>'});
        } else {
            edits.append({m_sheetDataContentEnd, m_sheetDataContentEnd, qint64(kMaxRow) * kMaxColumn, rowsAtEnd});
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
    qsizetype extra = 0;
    for (const Edit &edit : edits)
        extra += edit.text.size();
    out.reserve(m_bytes.size() + extra);
    qint32 at = 0;
    for (const Edit &edit : edits) {
        if (edit.begin < at)
            continue;  // two edits of one span cannot happen; never write a span twice
        out.append(m_bytes.constData() + at, edit.begin - at);
        out.append(edit.text);
        at = edit.end;
    }
    out.append(m_bytes.constData() + at, m_bytes.size() - at);
    return out;
}
