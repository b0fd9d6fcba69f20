/*
 * Builds the font colour of each cell format from the styles part, through one Builder fed by
 * either of two readers: StylesScan on the strict scanner or readStreamed on Qt's stream reader.
 * Both walk the root's fonts, colors and cellXfs children and skip every other one. In part order
 * they hand the Builder each font's last color attributes, the first indexedColors' rgbColor
 * entries and each xf's fontId. read() tries the scan first; a declined scan starts over on the
 * stream reader with a fresh Builder, while a scan that reads or refuses stands. finished()
 * resolves indexed font colours against the palette last.
 */
#include "XlsxStyles.h"

#include "XlsxPartStream.h"
#include "XlsxReadContext.h"
#include "XlsxXmlScanner.h"

#include <iterator>

namespace {

// The standard palette of "indexed" colours, as RGB; 64 and 65 are the system's foreground and background,
// which name no colour of their own.
constexpr quint32 kStandardPalette[] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //  0 -  7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //  8 - 15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16 - 23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24 - 31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32 - 39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40 - 47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48 - 55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56 - 63
};

qint64 argbOf(QStringView rgb)
{
    // Exactly eight hex digits are taken: "FFFF0000" gives 0xFFFF0000. The value is kept in a
    // qint64, so the full 32 bits stay non-negative and -1 can mean none.
    if (rgb.size() != 8)
        return -1;
    bool ok = false;
    const qint64 value = rgb.toLongLong(&ok, 16);
    return ok ? value : -1;
}

// A palette entry's "rgb": six or eight hex digits, of which the alpha (written as 00 as often as FF) is not
// used.
qint64 paletteRgbOf(QStringView rgb)
{
    // The alpha is masked off: "00FF0000" and "FF0000" both give 0xFF0000.
    if (rgb.size() != 6 && rgb.size() != 8)
        return -1;
    bool ok = false;
    const qint64 value = rgb.toLongLong(&ok, 16);
    return ok ? (value & 0xFFFFFF) : -1;
}

int indexOf(QStringView indexed)
{
    bool ok = false;
    // A missing attribute arrives as empty text, which toInt() rejects, so it gives -1.
    const int value = indexed.toInt(&ok);
    return ok ? value : -1;
}

int fontOf(QStringView fontId)
{
    bool ok = false;
    const int value = fontId.toInt(&ok);
    // A missing or unreadable fontId falls back to font 0.
    return ok ? value : 0;
}

} // namespace

// What either reader finds, in part order, taken the same way from the same attribute texts. The palette
// comes after the fonts in the part: indexed colours are looked up at the end.
class XlsxStyles::Builder
{
public:
    explicit Builder(XlsxReadContext &context) : m_context(context) {}

    // Each false, with the refusal reported, past its bound. A font's colour comes from its last <color>
    // (none: both texts empty).
    bool font(QStringView rgb, QStringView indexed)
    {
        // The bound is checked before the append, so the table never holds more than kMaxFonts
        // fonts.
        if (m_styles.m_fontArgb.size() == kMaxFonts)
            return tooMany(kMaxFonts, "fonts");
        const qint64 argb = argbOf(rgb);
        const int index = indexOf(indexed);
        // An ARGB value takes precedence. The palette index is used only when rgb is missing or
        // not eight hex digits. The font's position and index are recorded, and finished()
        // replaces its -1 later.
        if (argb < 0 && index >= 0) {
            m_indexedFonts.append(m_styles.m_fontArgb.size());
            m_fontIndexes.append(index);
        }
        m_styles.m_fontArgb.append(argb);
        return true;
    }
    bool paletteColour(QStringView rgb)
    {
        if (m_palette.size() == kMaxPaletteColours)
            return tooMany(kMaxPaletteColours, "palette colours");
        // An unreadable entry is still appended as -1, so the entries after it keep their indexes.
        m_palette.append(paletteRgbOf(rgb));
        return true;
    }
    bool format(QStringView fontId)
    {
        if (m_styles.m_formatFont.size() == kMaxCellFormats)
            return tooMany(kMaxCellFormats, "cell formats");
        // Each xf adds one format in order, so the position of the format is its number in
        // fontColor().
        m_styles.m_formatFont.append(fontOf(fontId));
        return true;
    }
    // Only the first <indexedColors> counts.
    bool takesPalette() const { return !m_ownPalette; }
    void startPalette() { m_ownPalette = true; }

    XlsxStyles finished()
    {
        // Without an indexedColors element, the standard table of 64 entries stands in for the
        // palette.
        if (!m_ownPalette)
            m_palette = QList<qint64>(std::begin(kStandardPalette), std::end(kStandardPalette));
        for (qsizetype i = 0; i < m_indexedFonts.size(); ++i) {
            // An index past the palette, such as 64 or 65, gives -1, and that font keeps no
            // colour.
            const qint64 rgb = m_palette.value(m_fontIndexes.at(i), -1);
            if (rgb >= 0)
                m_styles.m_fontArgb[m_indexedFonts.at(i)] = 0xFF000000 | rgb;
        }
        return m_styles;
    }

private:
    bool tooMany(qsizetype bound, const char *what)
    {
        return m_context.failAtBound(QStringLiteral("styles: more than %1 %2").arg(bound).arg(QLatin1String(what)));
    }

    XlsxReadContext &m_context;
    XlsxStyles m_styles;
    QList<qsizetype> m_indexedFonts;
    QList<qint32> m_fontIndexes;
    QList<qint64> m_palette;
    bool m_ownPalette = false;
};

namespace {

// Read: the part is done. Declined: it is left to the stream reader with nothing reported.
// Refused: a Builder bound failed and was reported, so the read ends there.
enum class Scan : quint8 { Read, Declined, Refused };

// The stream reader matches elements by their local name, whatever their prefix: an element this reading
// looks for that carries a prefix is left to it, as is an attribute value that is not its raw text.
class StylesScan
{
public:
    StylesScan(const QByteArray &xml, XlsxStyles::Builder &builder) : m_scanner(xml), m_builder(builder) {}

    Scan read()
    {
        // Any unprefixed root is accepted; its name is not checked, as the stream reader does not
        // check it either.
        if (m_scanner.readRoot() != Event::Start || m_scanner.prefixed())
            return Scan::Declined;
        Event event;
        while ((event = m_scanner.next()) == Event::Start) {
            Scan step = Scan::Read;
            if (is("fonts"))
                step = children("font", [this] { return font(); });
            else if (is("colors"))
                step = children("indexedColors", [this] { return palette(); });
            else if (is("cellXfs"))
                step = children("xf", [this] { return entry([this](QStringView v) { return m_builder.format(v); }, "fontId"); });
            else if (m_declined || !m_scanner.skipElement())
                return Scan::Declined;
            if (step != Scan::Read)
                return step;
        }
        return event == Event::End && m_scanner.finish() ? Scan::Read : Scan::Declined;
    }

private:
    using Event = XlsxXmlScanner::Event;

    // The element just read has this local name; one that has it under a prefix declines the part.
    template <size_t N>
    bool is(const char (&name)[N])
    {
        if (!m_scanner.localNameIs(name))
            return false;
        // The flag is sticky: once one element this reading looks for carries a prefix, the whole
        // part is declined.
        m_declined = m_declined || m_scanner.prefixed();
        return !m_declined;
    }
    // The raw text of an attribute, or an empty text when it is not there; false when it is not its raw text.
    template <size_t N>
    bool value(const char (&name)[N], QString *out)
    {
        const XlsxXmlScanner::Attribute *a = m_scanner.attribute(name);
        if (a && !a->plain)
            return false;
        *out = a ? QString::fromUtf8(m_scanner.data() + a->value.begin, a->value.size()) : QString();
        return true;
    }
    template <typename Take, size_t N>
    Scan entry(Take take, const char (&attribute)[N])
    {
        QString text;
        if (!value(attribute, &text))
            return Scan::Declined;
        // take() returns false only at a Builder bound, which has already been reported, so the
        // scan is Refused.
        if (!take(text))
            return Scan::Refused;
        // The element's content is skipped; only the attribute is used.
        return m_scanner.skipElement() ? Scan::Read : Scan::Declined;
    }
    // Every child of the element just read called `name` goes to `each`; the others are passed over.
    template <typename Each, size_t N>
    Scan children(const char (&name)[N], Each each)
    {
        Event event;
        while ((event = m_scanner.next()) == Event::Start) {
            const Scan step = is(name) ? each() : m_declined || !m_scanner.skipElement() ? Scan::Declined : Scan::Read;
            if (step != Scan::Read)
                return step;
        }
        return event == Event::End ? Scan::Read : Scan::Declined;
    }
    Scan font()
    {
        QString rgb;
        QString indexed;
        Event event;
        while ((event = m_scanner.next()) == Event::Start) {
            // Each color replaces the texts of an earlier one, so the last color counts, and a
            // missing attribute clears its text.
            if (is("color")) {
                if (!value("rgb", &rgb) || !value("indexed", &indexed))
                    return Scan::Declined;
            }
            // A color is skipped after its attributes are read, the same as every other child of
            // the font.
            if (m_declined || !m_scanner.skipElement())
                return Scan::Declined;
        }
        if (event != Event::End)
            return Scan::Declined;
        return m_builder.font(rgb, indexed) ? Scan::Read : Scan::Refused;
    }
    Scan palette()
    {
        // Only the first indexedColors fills the palette; any later one is skipped whole.
        if (!m_builder.takesPalette())
            return m_scanner.skipElement() ? Scan::Read : Scan::Declined;
        m_builder.startPalette();
        return children("rgbColor", [this] {
            return entry([this](QStringView v) { return m_builder.paletteColour(v); }, "rgb");
        });
    }

    XlsxXmlScanner m_scanner;
    XlsxStyles::Builder &m_builder;
    bool m_declined = false;
};

bool readStreamed(const QByteArray &xml, XlsxStyles::Builder &builder, XlsxReadContext &context)
{
    XlsxPartStream reader(xml, context);
    // The first start element is the root; the loops below read its children.
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("fonts")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() != QLatin1String("font")) {
                        reader.skipCurrentElement();
                        continue;
                    }
                    QString rgb;
                    QString indexed;
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("color")) {
                            const QXmlStreamAttributes a = reader.attributes();
                            rgb = a.value(QLatin1String("rgb")).toString();
                            indexed = a.value(QLatin1String("indexed")).toString();
                        }
                        reader.skipCurrentElement();
                    }
                    // A font is not handed on after a read error; the error is left to finish().
                    if (!reader.hasError() && !builder.font(rgb, indexed))
                        return false;
                }
            } else if (reader.name() == QLatin1String("colors")) {
                while (reader.readNextStartElement()) {
                    // A second indexedColors, or any other child of colors, is skipped.
                    if (reader.name() != QLatin1String("indexedColors") || !builder.takesPalette()) {
                        reader.skipCurrentElement();
                        continue;
                    }
                    builder.startPalette();
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("rgbColor")
                            && !builder.paletteColour(reader.attributes().value(QLatin1String("rgb"))))
                            return false;
                        reader.skipCurrentElement();
                    }
                }
            } else if (reader.name() == QLatin1String("cellXfs")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() == QLatin1String("xf")
                        && !builder.format(reader.attributes().value(QLatin1String("fontId"))))
                        return false;
                    reader.skipCurrentElement();
                }
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // Whether the read succeeds depends on finish(), which is given the part's name.
    return reader.finish("styles");
}

} // namespace

bool XlsxStyles::read(const QByteArray &xml, XlsxReadContext &context, bool scanFirst)
{
    *this = XlsxStyles();
    if (scanFirst) {
        Builder builder(context);
        const Scan scanned = StylesScan(xml, builder).read();
        if (scanned == Scan::Read)
            *this = builder.finished();
        // Only a declined scan goes on to the stream reader. A refused one returns false, as its
        // bound was already reported.
        if (scanned != Scan::Declined)
            return scanned == Scan::Read;
    }
    // A fresh Builder is used, because the first one may hold a half-read scan.
    Builder builder(context);
    if (!readStreamed(xml, builder, context))
        return false;
    *this = builder.finished();
    return true;
}

QColor XlsxStyles::fontColor(int format) const
{
    // A format number outside the table gives an invalid colour.
    if (format < 0 || format >= m_formatFont.size())
        return QColor();
    const int font = m_formatFont.at(format);
    // A font index outside the fonts, or a font with -1, also gives an invalid colour.
    if (font < 0 || font >= m_fontArgb.size() || m_fontArgb.at(font) < 0)
        return QColor();
    // The stored value is 0xAARRGGBB, which QRgb holds in the same order.
    return QColor::fromRgba(QRgb(m_fontArgb.at(font)));
}
