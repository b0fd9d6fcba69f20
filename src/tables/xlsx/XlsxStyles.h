#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>

class XlsxReadContext;

// The styles part as the workbook uses it: the font colour of each cell format. A colour named as an ARGB
// value is that value; one named by its index in the palette (the workbook's own, else the standard one of
// 64) is that entry's colour, opaque (the palette has no alpha); a theme colour, an automatic one or none
// gives no colour.
//
// The part is read by the strict scanner when it takes it, by Qt's stream reader otherwise, to the same
// table. Workbooks that went through many hands carry tens of thousands of cell formats and named styles
// (megabytes of them), so the part is not left to the stream reader's share. A part past a bound is refused
// with a text of its own.
class XlsxStyles
{
public:
    static constexpr qsizetype kMaxFonts = 65536;
    static constexpr qsizetype kMaxCellFormats = 65536;    // a spreadsheet program's own limit is 64,000
    static constexpr qsizetype kMaxPaletteColours = 1024;  // the palette has 64

    // The scanner first unless `scanFirst` is false; false, with the failure reported to the context, for a
    // part that is not well-formed or goes past a bound.
    bool read(const QByteArray &xml, XlsxReadContext &context, bool scanFirst = true);

    int formatCount() const { return int(m_formatFont.size()); }
    // Invalid for a format that is not there, or whose font names no colour of its own.
    QColor fontColor(int format) const;

    bool operator==(const XlsxStyles &other) const
    {
        return m_formatFont == other.m_formatFont && m_fontArgb == other.m_fontArgb;
    }

    // The table as either reader finds it (in XlsxStyles.cpp).
    class Builder;

private:
    QList<int> m_formatFont;   // font of each cell format
    QList<qint64> m_fontArgb;  // colour of each font as 0xAARRGGBB, -1 for none
};
