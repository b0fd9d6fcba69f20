/*
 * Fills an XlsxSheet from a worksheet part, first with XlsxSheetScanner and, when the scanner
 * declines without a recorded failure, again with a stream reader. The stream reader walks root,
 * sheetData, rows and cells and records each element's byte span; bytes() turns the reader's
 * positions, counted in UTF-16 units, into byte offsets of the part. Each cell and row is checked
 * against the sheet's bounds before it is kept, and the type attribute chooses the cell's Kind. A
 * failure once reading has begun leaves a fresh sheet.
 */
#include "XlsxSheetReader.h"

#include "XlsxParts.h"
#include "XlsxReadContext.h"
#include "XlsxSheet.h"
#include "XlsxSheetScanner.h"

#include <algorithm>

namespace {

// A text of the part in an error message: its start, if long.
QString quoted(QStringView text)
{
    constexpr qsizetype kQuotedChars = 64;
    // 100 characters give the first 64 and "...".
    return text.size() <= kQuotedChars ? text.toString() : text.left(kQuotedChars).toString() + QStringLiteral("...");
}

} // namespace

bool XlsxSheetReader::read(XlsxSheet *sheet, const QByteArray &xml, XlsxReadContext &context, By *readBy)
{
    if (readBy)
        *readBy = By::Scanner;
    if (xml.size() > XlsxSheet::kMaxBytes)
        return context.failAtBound(QStringLiteral("worksheet of %1 bytes is too large").arg(xml.size()));
    sheet->startReading(xml.size());
    if (XlsxSheetScanner(*sheet, xml, context).read()) {
        sheet->finishReading();
        return true;
    }
    // At a bound the stream reader, which reads what came before exactly as the scanner did, would meet it at
    // the same element, so it is not asked.
    if (context.failed()) {
        *sheet = XlsxSheet();
        return false;
    }
    if (readBy)
        *readBy = By::StreamReader;
    // A false answer with no failure in the context means the scanner did not take on the part, so
    // the stream reader reads it afresh from startReading.
    return readByStreamReader(sheet, xml, context);
}

bool XlsxSheetReader::readByStreamReader(XlsxSheet *sheet, const QByteArray &xml, XlsxReadContext &context)
{
    if (xml.size() > XlsxSheet::kMaxBytes)
        return context.failAtBound(QStringLiteral("worksheet of %1 bytes is too large").arg(xml.size()));
    sheet->startReading(xml.size());
    // A failed reading leaves a fresh sheet, so no cells of the half-read part stay behind.
    if (!XlsxSheetReader(*sheet, xml, context).read()) {
        *sheet = XlsxSheet();
        return false;
    }
    sheet->finishReading();
    return true;
}

XlsxSheetReader::XlsxSheetReader(XlsxSheet &sheet, const QByteArray &xml, XlsxReadContext &context)
    : m_sheet(sheet), m_xml(xml), m_context(context), m_reader(xml, context)
{
    // The reader does not count a byte-order mark as a character.
    if (xml.startsWith("\xEF\xBB\xBF"))
        m_walkBytes = 3;
}

bool XlsxSheetReader::fail(const QString &why)
{
    const QString text = QStringLiteral("worksheet: %1 (line %2)").arg(why).arg(m_reader.lineNumber());
    // A stop at one of the stream reader's bounds is reported as a bound, like the sheet's own
    // checks; anything else as a failure.
    return m_reader.stoppedAtBound() ? m_context.failAtBound(text) : m_context.fail(text);
}

// The reader has checked the bytes as UTF-8: a sequence of four bytes is two UTF-16 units, any other one.
qint32 XlsxSheetReader::bytes(qint64 chars)
{
    // Calls with rising positions walk on from the last one, so a pass over the part costs one
    // walk; a smaller position starts again after any byte-order mark.
    if (chars < m_walkChars) {
        m_walkChars = 0;
        m_walkBytes = m_xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    }
    const uchar *data = reinterpret_cast<const uchar *>(m_xml.constData());
    const qint64 size = m_xml.size();
    while (m_walkChars < chars && m_walkBytes < size) {
        const uchar lead = data[m_walkBytes];
        // The lead byte gives the length. A, é and a four-byte character make 1 + 1 + 2 = 4 units
        // over 1 + 2 + 4 = 7 bytes.
        const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        m_walkChars += length == 4 ? 2 : 1;
        m_walkBytes += length;
    }
    return qint32(qMin(m_walkBytes, size));
}

bool XlsxSheetReader::read()
{
    // Offsets are worked out over UTF-8: the part stream refuses a part in another encoding rather than
    // have it misread.
    if (!m_reader.readNextStartElement())
        return fail(m_reader.hasError() ? m_reader.errorString() : QStringLiteral("no root element"));
    // Only the local name is compared, so a worksheet root with any prefix is taken, and that
    // prefix is kept for the elements a save writes.
    if (m_reader.name() != QLatin1String("worksheet"))
        return fail(QStringLiteral("root element %1 is not a worksheet").arg(quoted(m_reader.name())));
    if (m_reader.prefix().size() > XlsxParts::kMaxNameChars)  // written again with every cell a save writes
        return fail(QStringLiteral("a namespace prefix of more than %1 characters").arg(XlsxParts::kMaxNameChars));
    m_sheet.setPrefix(m_reader.prefix().toString());
    while (m_reader.readNextStartElement()) {
        // Only the first sheetData is read: hasData() is true once it is set, so later ones are
        // skipped.
        if (m_reader.name() == QLatin1String("sheetData") && !m_sheet.hasData()) {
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
    if (!m_sheet.hasData())
        return fail(QStringLiteral("no sheetData"));
    return true;
}

bool XlsxSheetReader::readSheetData()
{
    XlsxSheet::Data data;
    data.begin = tagBegin();
    const qint32 contentBegin = tagEnd();
    int previousRow = 0;
    while (m_reader.readNextStartElement()) {
        if (m_reader.name() != QLatin1String("row")) {
            m_reader.skipCurrentElement();
            continue;
        }
        if (!m_sheet.roomForRow(m_context))
            return false;  // the error names no line, so that it reads as the scanner's
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const QStringView r = attributes.value(QLatin1String("r"));
        // Without r a row follows the one before: row 5, then a row with no number, gives 6.
        int number = previousRow + 1;
        if (!r.isEmpty()) {
            bool ok = false;
            number = r.toInt(&ok);
            if (!ok)
                return fail(QStringLiteral("row number %1").arg(quoted(r)));
        }
        // Numbers need not rise or be unique here; finishReading sorts the rows.
        if (number < 1 || number > XlsxSheet::kMaxRow)
            return fail(QStringLiteral("row number %1 out of range").arg(number));
        if (!readRow(number))
            return false;
        previousRow = number;
    }
    if (m_reader.hasError())
        return fail(m_reader.errorString());
    data.end = tagEnd();
    // A <sheetData/> starts and ends at one offset; otherwise contentEnd is the last '<' before
    // the end, that of the end tag.
    data.selfClosing = data.end == contentBegin;
    data.contentEnd = data.selfClosing ? contentBegin : qint32(m_xml.lastIndexOf('<', data.end - 1));
    m_sheet.setData(data);
    return true;
}

bool XlsxSheetReader::readRow(int number)
{
    XlsxSheet::Row row;
    row.number = number;
    row.begin = tagBegin();
    // Where saved() inserts a cell that comes before every cell of the row.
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
    // For a <row/> saved() rewrites the whole row instead of inserting into it.
    row.selfClosing = row.end == row.contentBegin;
    m_sheet.appendRow(row);
    return true;
}

// The text of a <v> element, as readElementText gives it, in a buffer that keeps its capacity.
const QString &XlsxSheetReader::readValue()
{
    // Text the reader reports in several pieces is joined whole; a nested element makes the
    // reading fail.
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
    if (!m_sheet.roomForCell(m_context))
        return false;
    XlsxSheet::Cell cell;
    // value below is this buffer; clearing it keeps a cell with no <v> from seeing the previous
    // cell's text.
    m_value.resize(0);
    // A local copy, so ref, style and type stay valid views while the reader moves through the
    // cell's children.
    const QXmlStreamAttributes attributes = m_reader.attributes();
    const QStringView ref = attributes.value(QLatin1String("r"));
    // Without r a cell follows the one before in the row; after XFD that is 16385, refused below.
    int column = *previousColumn + 1;
    if (!ref.isEmpty()) {
        int refRow = 0;
        if (!XlsxSheet::parseReference(ref, &refRow, &column))
            return fail(QStringLiteral("cell reference %1").arg(quoted(ref)));
        if (refRow != row)
            return fail(QStringLiteral("cell %1 outside row %2").arg(quoted(ref)).arg(row));
    }
    if (column < 1 || column > XlsxSheet::kMaxColumn)
        return fail(QStringLiteral("column %1 out of range in row %2").arg(column).arg(row));
    *previousColumn = column;
    cell.key = XlsxSheet::keyOf(row, column);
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
                // A shared formula with ref is the group's first cell; cells naming only the same
                // si share it.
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
    bool kept = true;
    const auto keepText = [&](Kind kind, const QString &text) {
        kept = m_sheet.keepText(&cell, kind, text.toUtf8(), m_context);
    };
    if (type.isEmpty() || type == QLatin1String("n")) {
        if (hasValue) {
            if (!m_sheet.numberFits(cell, value.size(), m_context))
                return false;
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
        // A missing or non-numeric index leaves the cell Empty.
        cell.kind = ok && cell.index >= 0 ? Kind::SharedString : Kind::Empty;
    } else if (type == QLatin1String("inlineStr")) {
        keepText(Kind::InlineString, hasInline ? inlineText : value);
    } else if (type == QLatin1String("str")) {
        keepText(Kind::FormulaString, value);
    } else if (type == QLatin1String("b")) {
        if (hasValue) {
            cell.kind = Kind::Bool;
            // Only "1" or "true", after trimming, is true.
            cell.number = (value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true")) ? 1 : 0;
        }
    } else if (type == QLatin1String("e")) {
        keepText(Kind::Error, value);
    } else if (type == QLatin1String("d")) {
        keepText(Kind::Date, value);
    } else if (hasValue) {
        keepText(Kind::Text, value);
    }
    // A text over the bound leaves the cell out and ends the reading.
    if (!kept)
        return false;
    m_sheet.appendCell(cell);
    return true;
}
