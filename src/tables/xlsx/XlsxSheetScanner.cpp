/*
 * Reads a worksheet part with XlsxXmlScanner, walking worksheet, sheetData, row and c in nesting
 * order and filling the sheet with each row's and cell's byte spans, its key, style, formula kind
 * and typed value. read() descends into the first unprefixed sheetData and skips every other
 * child; readSheetData() numbers the rows, readRow() gathers a row's cells, and readCell() parses
 * a cell's reference, attributes and children, then converts its value by the type attribute. A
 * shape the scanner does not take as the stream reader would gives false with nothing reported,
 * leaving the part to the stream reader. The sheet's own checks, which are given the context,
 * decide the bounds.
 */
#include "XlsxSheetScanner.h"

#include "PlainNumber.h"
#include "XlsxReadContext.h"
#include "XlsxSheet.h"
#include "XlsxStringEscape.h"
#include "XlsxXmlChars.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// The size test comes first, so at most `maxDigits` digits are summed and the value cannot
// overflow: "42" gives 42, while "042" gives -1 when `noLeadingZero` is set. An attribute not
// marked plain, an empty one, and any non-digit byte also give -1.
qint64 XlsxSheetScanner::digitsOf(const XlsxXmlScanner::Attribute *attribute, int maxDigits, bool noLeadingZero) const
{
    const qint32 size = attribute->value.size();
    if (!attribute->plain || size == 0 || size > maxDigits)
        return -1;
    const char *text = m_scanner.data() + attribute->value.begin;
    if (noLeadingZero && text[0] == '0')
        return -1;
    qint64 value = 0;
    for (qint32 i = 0; i < size; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool XlsxSheetScanner::read()
{
    // The root must be an unprefixed worksheet; anything else declines the part without a failure.
    if (m_scanner.readRoot() != Event::Start || m_scanner.prefixed() || !m_scanner.nameIs("worksheet"))
        return false;
    Event event;
    while ((event = m_scanner.next()) == Event::Start) {
        // The stream reader finds the sheet data by its local name, whatever the prefix.
        if (m_scanner.localNameIs("sheetData")) {
            // A prefixed sheetData would still be found by the stream reader through its local
            // name, so the scanner cannot read this part the same way and declines it.
            if (m_scanner.prefixed())
                return false;
            // Only the first sheetData is read. Once setData() has run, a later sheetData falls
            // through to skipElement() like any other child.
            if (!m_sheet.hasData()) {
                if (!readSheetData())
                    return false;
                continue;
            }
        }
        if (!m_scanner.skipElement())
            return false;
    }
    // The root must close, finish() must accept what follows it, and a worksheet with no sheetData
    // at all is declined.
    return event == Event::End && m_scanner.finish() && m_sheet.hasData();
}

bool XlsxSheetScanner::readSheetData()
{
    XlsxSheet::Data data;
    // Span of the sheetData start tag; contentBegin is the byte just past its '>'.
    data.begin = m_scanner.tagBegin();
    const qint32 contentBegin = m_scanner.tagEnd();
    int previousRow = 0;
    Event event;
    while ((event = m_scanner.next()) == Event::Start) {
        if (m_scanner.prefixed())
            return false;
        if (!m_scanner.nameIs("row")) {
            if (!m_scanner.skipElement())
                return false;
            continue;
        }
        if (!m_sheet.roomForRow(m_context))
            return false;
        // A row with no r, or an empty one, follows the previous row: after r="3" comes 4. The
        // first row defaults to 1.
        int number = previousRow + 1;
        const XlsxXmlScanner::Attribute *r = m_scanner.attribute("r");
        if (r && r->value.size() > 0) {
            // At most seven digits and no leading zero; the value must also lie in 1..kMaxRow, or
            // the part is declined.
            const qint64 value = digitsOf(r, 7, true);
            if (value < 1 || value > XlsxSheet::kMaxRow)
                return false;
            number = int(value);
        }
        // The default number can pass kMaxRow when the previous row was the last allowed one, so
        // it is checked here as well.
        if (number > XlsxSheet::kMaxRow || !readRow(number))
            return false;
        previousRow = number;
    }
    if (event != Event::End)
        return false;
    data.end = m_scanner.endTagEnd();
    // When the end event's tag end equals the content's begin, no separate end tag was read, so
    // the element was written as <sheetData/>.
    data.selfClosing = data.end == contentBegin;
    // For a written end tag, the content ends where "</sheetData>" begins.
    data.contentEnd = data.selfClosing ? contentBegin : m_scanner.endTagBegin();
    m_sheet.setData(data);
    return true;
}

bool XlsxSheetScanner::readRow(int number)
{
    XlsxSheet::Row row;
    row.number = number;
    row.begin = m_scanner.tagBegin();
    row.contentBegin = m_scanner.tagEnd();
    // Columns are counted from zero again in each row, so a c without r in a new row is column 1.
    int previousColumn = 0;
    Event event;
    while ((event = m_scanner.next()) == Event::Start) {
        if (m_scanner.prefixed())
            return false;
        // Children other than c are skipped, and any child with a prefix declines the part.
        if (!(m_scanner.nameIs("c") ? readCell(number, &previousColumn) : m_scanner.skipElement()))
            return false;
    }
    if (event != Event::End)
        return false;
    row.end = m_scanner.endTagEnd();
    row.selfClosing = row.end == row.contentBegin;
    m_sheet.appendRow(row);
    return true;
}

bool XlsxSheetScanner::readCell(int row, int *previousColumn)
{
    using Kind = XlsxSheet::Kind;
    // The bound is checked before anything about the cell is parsed.
    if (!m_sheet.roomForCell(m_context))
        return false;
    XlsxSheet::Cell cell;
    // A cell with no reference takes the column after the previous cell in the row.
    int column = *previousColumn + 1;
    if (const XlsxXmlScanner::Attribute *ref = m_scanner.attribute("r"); ref && ref->value.size() > 0) {
        // Letters, then the row without a leading zero: "C5".
        if (!ref->plain)
            return false;
        const char *text = m_scanner.data() + ref->value.begin;
        const qint32 size = ref->value.size();
        qint32 i = 0;
        column = 0;
        // Up to three letters are counted in base 26 with A as 1: "C5" gives 3, and "AB12" gives
        // 1*26+2 = 28.
        for (; i < size && i < 3 && text[i] >= 'A' && text[i] <= 'Z'; ++i)
            column = column * 26 + (text[i] - 'A' + 1);
        qint64 refRow = 0;
        // This declines a reference with no letters, one with no digits after the letters, a row
        // of more than seven digits, or a row with a leading zero. A fourth letter fails the digit
        // loop below.
        if (i == 0 || i == size || size - i > 7 || text[i] == '0')
            return false;
        for (qint32 k = i; k < size; ++k) {
            if (!isDigit(text[k]))
                return false;
            refRow = refRow * 10 + (text[k] - '0');
        }
        // The row in the reference must be the row's own number.
        if (refRow != row)
            return false;
    }
    // Three letters can reach 18278, so the column is also checked against kMaxColumn here.
    if (column < 1 || column > XlsxSheet::kMaxColumn)
        return false;
    *previousColumn = column;
    cell.key = XlsxSheet::keyOf(row, column);
    if (const XlsxXmlScanner::Attribute *style = m_scanner.attribute("s"); style && style->value.size() > 0) {
        // The style index may have leading zeros, but it may have at most nine digits, so it fits
        // in qint32.
        const qint64 value = digitsOf(style, 9, false);
        if (value < 0)
            return false;
        cell.style = qint32(value);
    }
    // The type, as a span of the part: the tag's attributes are gone once the children are read.
    const XlsxXmlScanner::Attribute *typeAttribute = m_scanner.attribute("t");
    if (typeAttribute && !typeAttribute->plain)
        return false;
    // An absent type gives an empty span, and an empty span is read as a number below.
    const Span type = typeAttribute ? typeAttribute->value : Span();
    cell.begin = m_scanner.tagBegin();

    bool hasValue = false;
    bool hasInline = false;
    Span value;
    bool valuePlain = true;
    Event event;
    while ((event = m_scanner.next()) == Event::Start) {
        if (m_scanner.prefixed())
            return false;
        // A later <v> replaces an earlier one; valuePlain tells whether the span can be used as
        // raw bytes of the part.
        if (m_scanner.nameIs("v")) {
            if (!m_scanner.readText(&value, &valuePlain))
                return false;
            hasValue = true;
        } else if (m_scanner.nameIs("f")) {
            const XlsxXmlScanner::Attribute *t = m_scanner.attribute("t");
            if (t && !t->plain)
                return false;
            // A shared formula with no si, or an empty one, keeps group -1; with a ref attribute
            // the cell is the group's master, and without one it is a child. The formula text
            // itself is skipped.
            if (t && m_scanner.equals(t->value, "shared")) {
                cell.sharedGroup = -1;
                if (const XlsxXmlScanner::Attribute *si = m_scanner.attribute("si"); si && si->value.size() > 0) {
                    const qint64 group = digitsOf(si, 9, false);
                    if (group < 0)
                        return false;
                    cell.sharedGroup = qint32(group);
                }
                cell.formula = m_scanner.attribute("ref") ? XlsxSheet::Formula::SharedMaster
                                                          : XlsxSheet::Formula::SharedChild;
            } else {
                cell.formula = XlsxSheet::Formula::Own;
            }
            if (!m_scanner.skipElement())
                return false;
        } else if (m_scanner.nameIs("is")) {
            // The buffer is cleared for each <is>. After readStringItem() has collected the text,
            // its _xHHHH_ escapes are decoded.
            m_inline.resize(0);
            if (!m_scanner.readStringItem(&m_inline))
                return false;
            m_inline = XlsxStringEscape::decodedUtf8(m_inline);
            hasInline = true;
        } else if (!m_scanner.skipElement()) {
            return false;
        }
    }
    if (event != Event::End)
        return false;
    cell.end = m_scanner.endTagEnd();

    // For a plain value, the text is read straight from the part. Otherwise its decoded form is
    // written into m_value and read from there. With no <v>, the size is 0.
    const char *text = m_scanner.data() + value.begin;
    qint32 size = hasValue ? value.size() : 0;
    if (hasValue && !valuePlain) {
        m_value.resize(0);
        m_scanner.appendText(value, &m_value);
        text = m_value.constData();
        size = qint32(m_value.size());
    }
    // Values are taken as the stream reader's caller takes them: the plain forms here, any other through the
    // same conversion of the same text.
    const auto decodedValue = [&] { return XlsxXmlChars::decoded(QByteArrayView(text, size)); };
    bool kept = true;
    const auto keepText = [&](Kind kind, const char *utf8, qint32 length) {
        kept = m_sheet.keepText(&cell, kind, QByteArrayView(utf8, length), m_context);
    };
    const auto typeIs = [&](const auto &name) { return m_scanner.equals(type, name); };
    if (type.size() == 0 || typeIs("n")) {
        // An empty <v> is kept as empty text, not a number.
        if (hasValue && size == 0) {
            keepText(Kind::Text, text, 0);  // openpyxl writes a formula's missing result as <v></v>
        } else if (hasValue) {
            // Only a value longer than kMaxNumberChars is measured, in UTF-16 units, against the
            // sheet's bound.
            if (size > XlsxSheet::kMaxNumberChars
                && !m_sheet.numberFits(cell, XlsxXmlChars::utf16Length(QByteArrayView(text, size)), m_context))
                return false;
            // PlainNumber::parse is tried first; only text it rejects goes through the QString
            // conversion. Text neither accepts is kept as Text. A cell with no <v> is left as it
            // was made.
            bool number = PlainNumber::parse(text, size, &cell.number);
            if (!number)
                cell.number = decodedValue().toDouble(&number);  // overflow, spaces, "+1", ".5", "nan"...
            if (number)
                cell.kind = Kind::Number;
            else
                keepText(Kind::Text, text, size);
        }
    } else if (typeIs("s")) {
        // No value reads as index 0 of no kind, as QString::toInt gives it.
        cell.index = 0;
        if (hasValue) {
            // One to nine digits are read directly, for example "12" gives 12. Any other text goes
            // through toInt(). A negative or failed index leaves the cell Empty, with the index
            // still set.
            bool digits = size > 0 && size <= 9;
            qint32 index = 0;
            for (qint32 i = 0; digits && i < size; ++i) {
                digits = isDigit(text[i]);
                index = index * 10 + (text[i] - '0');
            }
            if (!digits)
                index = decodedValue().toInt(&digits);
            cell.index = index;
            cell.kind = digits && index >= 0 ? Kind::SharedString : Kind::Empty;
        }
    } else if (typeIs("inlineStr")) {
        // An inline string takes its <is> text when there is one, and otherwise the <v> text.
        if (hasInline)
            keepText(Kind::InlineString, m_inline.constData(), qint32(m_inline.size()));
        else
            keepText(Kind::InlineString, text, size);
    } else if (typeIs("str")) {
        keepText(Kind::FormulaString, text, size);
    } else if (typeIs("b")) {
        if (hasValue) {
            const QByteArrayView v(text, size);
            // "1"/"true" give 1 and "0"/"false" leave the number as the cell was made. Any other
            // value is trimmed and compared the same way, with 0 for anything else. Every <v>
            // makes the cell a Bool.
            if (v == "1" || v == "true") {
                cell.number = 1;
            } else if (!(v == "0" || v == "false")) {
                const QString trimmed = decodedValue().trimmed();
                cell.number = trimmed == QLatin1String("1") || trimmed == QLatin1String("true") ? 1 : 0;
            }
            cell.kind = Kind::Bool;
        }
    } else if (typeIs("e")) {
        keepText(Kind::Error, text, size);
    } else if (typeIs("d")) {
        keepText(Kind::Date, text, size);
    } else if (hasValue) {
        keepText(Kind::Text, text, size);
    }
    // keepText() sets kept to false when the sheet refuses the text, and the cell is then not
    // appended.
    if (!kept)
        return false;
    m_sheet.appendCell(cell);
    return true;
}
