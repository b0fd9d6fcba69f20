#pragma once

#include "XlsxPartStream.h"

#include <QByteArray>
#include <QString>

class XlsxSheet;

// Reads one worksheet part. The stream reader decodes the UTF-8 bytes and reports positions in UTF-16 units;
// the walker turns them into byte offsets of the part, moving forward only.
class XlsxSheetReader
{
public:
    XlsxSheetReader(XlsxSheet &sheet, const QByteArray &xml, XlsxPartStream::Budget *budget = nullptr)
        : m_sheet(sheet), m_xml(xml), m_reader(xml, budget)
    {
        // The reader does not count a byte-order mark as a character.
        if (xml.startsWith("\xEF\xBB\xBF"))
            m_walkBytes = 3;
    }

    // Fills the sheet's cells and rows; false with the sheet's error text set when the part is not a
    // well-formed worksheet in UTF-8.
    bool read();

private:
    bool fail(const QString &why);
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
    XlsxPartStream m_reader;
    qint64 m_walkChars = 0;
    qint64 m_walkBytes = 0;
    QString m_value;  // reused for every <v>, so reading a number allocates nothing
};
