#pragma once

#include "XlsxXmlScanner.h"

#include <QByteArray>

class XlsxReadContext;
class XlsxSheet;

// Reads one worksheet part with the strict scanner: the fast way through the sheets spreadsheet programs
// write. It takes a part only when it is sure to read it as the stream reader (XlsxSheetReader) would, to the
// byte offsets and the text of every cell; for anything else (a prefixed element in the cells, an attribute
// it does not parse the same way, anything the scanner declines) read() gives false without a failure, and
// the part is left to the stream reader.
class XlsxSheetScanner
{
public:
    XlsxSheetScanner(XlsxSheet &sheet, const QByteArray &xml, XlsxReadContext &context)
        : m_sheet(sheet), m_scanner(xml), m_context(context)
    {
    }

    // Fills the sheet's cells and rows. False when the part is left to the stream reader, with the sheet half
    // filled, or, with the failure reported to the context, at a bound of the sheet.
    bool read();

private:
    using Event = XlsxXmlScanner::Event;
    using Span = XlsxXmlScanner::Span;

    bool readSheetData();
    bool readRow(int number);
    bool readCell(int row, int *previousColumn);
    // The attribute's value when it is a plain run of at most `maxDigits` decimal digits (no leading zero
    // when `noLeadingZero`), as the stream reader's caller would take it; -1 for any other value.
    qint64 digitsOf(const XlsxXmlScanner::Attribute *attribute, int maxDigits, bool noLeadingZero) const;

    XlsxSheet &m_sheet;
    XlsxXmlScanner m_scanner;
    XlsxReadContext &m_context;
    QByteArray m_value;   // a decoded <v>, reused
    QByteArray m_inline;  // a decoded <is>, reused
};
