#pragma once

#include "XlsxPartStream.h"

#include <QByteArray>
#include <QString>

class XlsxReadContext;
class XlsxSheet;

// Reads one worksheet part into a sheet: the strict scanner (XlsxSheetScanner) first, Qt's XML stream reader
// for a part the scanner declines. Both give the same cells and the same refusals, so which one read a part
// shows only in the time it took. The stream reader decodes the UTF-8 bytes and reports positions in UTF-16
// units; the walker turns them into byte offsets of the part, moving forward only.
class XlsxSheetReader
{
public:
    enum class By : quint8 { Scanner, StreamReader };

    // False, with the sheet empty and the failure reported to the context, when the part is not a
    // well-formed worksheet in UTF-8 or goes past a bound. `readBy` tells which reader decided.
    static bool read(XlsxSheet *sheet, const QByteArray &xml, XlsxReadContext &context, By *readBy = nullptr);
    // The stream reader alone.
    static bool readByStreamReader(XlsxSheet *sheet, const QByteArray &xml, XlsxReadContext &context);

private:
    XlsxSheetReader(XlsxSheet &sheet, const QByteArray &xml, XlsxReadContext &context);

    bool read();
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
    XlsxReadContext &m_context;
    XlsxPartStream m_reader;
    qint64 m_walkChars = 0;
    qint64 m_walkBytes = 0;
    QString m_value;  // reused for every <v>, so reading a number allocates nothing
};
