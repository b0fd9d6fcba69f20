#pragma once

#include "XlsxXmlScanner.h"

#include <QByteArray>

class XlsxSheet;

// Reads one worksheet part with the strict scanner: the fast way through the sheets spreadsheet programs
// write. It takes a part only when it is sure to read it as XlsxSheetReader would, to the byte offsets and the
// text of every cell; for anything else (a value it does not parse the same way, a prefixed element in the
// cells, anything the scanner declines) read() gives false and the caller reads the part with XlsxSheetReader.
class XlsxSheetScanner
{
public:
    XlsxSheetScanner(XlsxSheet &sheet, const QByteArray &xml) : m_sheet(sheet), m_scanner(xml) {}

    // Fills the sheet's cells and rows; false when the part is left to the stream reader, with the sheet
    // half filled, or, with the sheet's error set, when it holds as many cells or rows as it may.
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
    QByteArray m_value;   // a decoded <v>, reused
    QByteArray m_inline;  // a decoded <is>, reused
};
