#include "XlsxParts.h"

#include "XlsxPartStream.h"
#include "XlsxXmlChars.h"
#include "XlsxXmlScanner.h"

#include <QDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <iterator>

namespace XlsxParts {

namespace {

QString readError(const XlsxPartStream &reader, const char *part)
{
    return QStringLiteral("%1: %2 (line %3)")
        .arg(QLatin1String(part), reader.errorString())
        .arg(reader.lineNumber());
}

// Refusals of the readers' own bounds; they name no line, as the scanner's do not.
bool refuse(QString *error, const char *part, const QString &why)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(QLatin1String(part), why);
    return false;
}

bool tooMany(QString *error, const char *part, qsizetype bound, const char *what)
{
    return refuse(error, part, QStringLiteral("more than %1 %2").arg(bound).arg(QLatin1String(what)));
}

// Reads to the end so that a part that is not well-formed after the interesting bit is still refused.
bool finish(XlsxPartStream &reader, const char *part, QString *error)
{
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return true;
    if (error)
        *error = readError(reader, part);
    return false;
}

qint64 argbOf(QStringView rgb)
{
    if (rgb.size() != 8)
        return -1;
    bool ok = false;
    const qint64 value = rgb.toLongLong(&ok, 16);
    return ok ? value : -1;
}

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

// A palette entry's "rgb": six or eight hex digits, of which the alpha (written as 00 as often as FF) is not
// used.
qint64 paletteRgbOf(QStringView rgb)
{
    if (rgb.size() != 6 && rgb.size() != 8)
        return -1;
    bool ok = false;
    const qint64 value = rgb.toLongLong(&ok, 16);
    return ok ? (value & 0xFFFFFF) : -1;
}

} // namespace

QString readStringItem(XlsxPartStream &reader)
{
    QString text;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("t")) {
            text += reader.readElementText();
        } else if (reader.name() == QLatin1String("r")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("t"))
                    text += reader.readElementText();
                else
                    reader.skipCurrentElement();
            }
        } else {
            reader.skipCurrentElement();  // rPh, phoneticPr
        }
    }
    return text;
}

bool readRelationships(const QByteArray &xml, QList<Relationship> *out, QString *error, XlsxPartStream::Budget *budget,
                       bool *atBound)
{
    XlsxPartStream reader(xml, budget);
    bool bound = true;
    bool *const boundOut = atBound ? atBound : &bound;
    *boundOut = true;
    qsizetype count = 0;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("Relationship")) {
                if (++count > kMaxRelationships)
                    return tooMany(error, "relationships", kMaxRelationships, "relationships");
                const QXmlStreamAttributes a = reader.attributes();
                if (a.value(QLatin1String("TargetMode")) != QLatin1String("External")) {
                    const QStringView id = a.value(QLatin1String("Id"));
                    const QStringView type = a.value(QLatin1String("Type"));
                    const QStringView target = a.value(QLatin1String("Target"));
                    if (id.size() > kMaxNameChars || type.size() > kMaxNameChars || target.size() > kMaxNameChars)
                        return refuse(error, "relationships",
                                      QStringLiteral("an identifier, type or target of more than %1 characters")
                                          .arg(kMaxNameChars));
                    out->append({id.toString(), type.toString(), target.toString(), false});
                }
            }
            reader.skipCurrentElement();
        }
    }
    *boundOut = reader.stoppedAtBound();
    return finish(reader, "relationships", error);
}

const Relationship *findByType(const QList<Relationship> &relationships, const QString &typeSuffix)
{
    for (const Relationship &r : relationships) {
        if (!r.external && r.type.endsWith(QLatin1Char('/') + typeSuffix))
            return &r;
    }
    return nullptr;
}

const Relationship *findById(const QList<Relationship> &relationships, const QString &id)
{
    for (const Relationship &r : relationships) {
        if (!r.external && r.id == id)
            return &r;
    }
    return nullptr;
}

QString relationshipsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : part.left(slash + 1);
    const QString name = slash < 0 ? part : part.mid(slash + 1);
    return folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels");
}

QString resolveTarget(const QString &sourcePart, const QString &target)
{
    if (target.isEmpty())
        return QString();
    QString path;
    if (target.startsWith(QLatin1Char('/'))) {
        path = target.mid(1);
    } else {
        const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        path = (slash < 0 ? QString() : sourcePart.left(slash + 1)) + target;
    }
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1String("..")) || path.startsWith(QLatin1Char('/')) || path == QLatin1String("."))
        return QString();
    return path;
}

bool readWorkbook(const QByteArray &xml, QList<SheetEntry> *sheets, int *activeTab, QString *error,
                  XlsxPartStream::Budget *budget)
{
    XlsxPartStream reader(xml, budget);
    *activeTab = 0;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("workbook")) {
        if (error)
            *error = reader.hasError() ? readError(reader, "workbook")
                                       : QStringLiteral("workbook: no workbook element");
        return false;
    }
    bool viewSeen = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("sheets")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("sheet")) {
                    if (sheets->size() == kMaxSheets)
                        return tooMany(error, "workbook", kMaxSheets, "sheets");
                    const QXmlStreamAttributes a = reader.attributes();
                    SheetEntry sheet;
                    const QStringView name = a.value(QLatin1String("name"));
                    sheet.sheetId = a.value(QLatin1String("sheetId")).toInt();
                    // r:id, whatever prefix the relationships namespace carries here
                    QStringView relationshipId;
                    for (const QXmlStreamAttribute &attribute : a) {
                        if (attribute.name() == QLatin1String("id")
                            && attribute.namespaceUri().endsWith(QLatin1String("/relationships")))
                            relationshipId = attribute.value();
                    }
                    if (name.size() > kMaxNameChars || relationshipId.size() > kMaxNameChars)
                        return refuse(error, "workbook",
                                      QStringLiteral("a sheet name or identifier of more than %1 characters")
                                          .arg(kMaxNameChars));
                    sheet.name = name.toString();
                    sheet.relationshipId = relationshipId.toString();
                    sheets->append(sheet);
                }
                reader.skipCurrentElement();
            }
        } else if (reader.name() == QLatin1String("bookViews")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("workbookView") && !viewSeen) {
                    viewSeen = true;
                    *activeTab = reader.attributes().value(QLatin1String("activeTab")).toInt();
                }
                reader.skipCurrentElement();
            }
        } else {
            reader.skipCurrentElement();
        }
    }
    return finish(reader, "workbook", error);
}

namespace {

enum class Scan : quint8 { Read, Declined, TooMany, TooLong };

// The stream reader, which reads what came before exactly as the scanner did, meets TooMany at the same item.
Scan scanStrings(const QByteArray &xml, QStringList *out)
{
    using Event = XlsxXmlScanner::Event;
    XlsxXmlScanner scanner(xml);
    if (scanner.readRoot() != Event::Start || scanner.prefixed())
        return Scan::Declined;
    QStringList strings;
    QByteArray text;
    Event event;
    while ((event = scanner.next()) == Event::Start) {
        if (scanner.prefixed())
            return Scan::Declined;  // the stream reader takes <x:si> as an item
        if (scanner.nameIs("si")) {
            if (strings.size() == kMaxSharedStrings)
                return Scan::TooMany;
            text.resize(0);
            if (!scanner.readStringItem(&text))
                return Scan::Declined;
            if (text.size() > kMaxTextChars && XlsxXmlChars::utf16Length(text) > kMaxTextChars)
                return Scan::TooLong;
            strings.append(XlsxXmlChars::decoded(text));
        } else if (!scanner.skipElement()) {
            return Scan::Declined;
        }
    }
    if (event != Event::End || !scanner.finish())
        return Scan::Declined;
    *out += strings;
    return Scan::Read;
}

bool tooManyStrings(QString *error)
{
    return tooMany(error, "shared strings", kMaxSharedStrings, "strings");
}

bool tooLongString(QString *error)
{
    return refuse(error, "shared strings", QStringLiteral("a string of more than %1 characters").arg(kMaxTextChars));
}

} // namespace

bool scanSharedStrings(const QByteArray &xml, QStringList *out)
{
    return scanStrings(xml, out) == Scan::Read;
}

bool readSharedStrings(const QByteArray &xml, QStringList *out, QString *error, bool scan,
                       XlsxPartStream::Budget *budget)
{
    if (scan) {
        const Scan scanned = scanStrings(xml, out);
        if (scanned == Scan::Read)
            return true;
        if (scanned == Scan::TooMany)
            return tooManyStrings(error);
        if (scanned == Scan::TooLong)
            return tooLongString(error);
    }
    XlsxPartStream reader(xml, budget);
    qsizetype count = 0;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("si")) {
                reader.skipCurrentElement();
                continue;
            }
            if (count++ == kMaxSharedStrings)
                return tooManyStrings(error);
            const QString text = readStringItem(reader);
            if (text.size() > kMaxTextChars)
                return tooLongString(error);
            out->append(text);
        }
    }
    return finish(reader, "shared strings", error);
}

bool readStyles(const QByteArray &xml, FontTable *out, QString *error, XlsxPartStream::Budget *budget)
{
    XlsxPartStream reader(xml, budget);
    // The palette comes after the fonts in the part: indexed colours are looked up at the end.
    QList<qsizetype> indexedFonts;
    QList<qint32> fontIndexes;
    QList<qint64> palette;
    bool ownPalette = false;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("fonts")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() != QLatin1String("font")) {
                        reader.skipCurrentElement();
                        continue;
                    }
                    if (out->fontArgb.size() == kMaxFonts)
                        return tooMany(error, "styles", kMaxFonts, "fonts");
                    qint64 argb = -1;
                    qint32 indexed = -1;
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("color")) {
                            const QXmlStreamAttributes a = reader.attributes();
                            argb = argbOf(a.value(QLatin1String("rgb")));
                            bool ok = false;
                            indexed = a.value(QLatin1String("indexed")).toInt(&ok);
                            if (!ok)
                                indexed = -1;
                        }
                        reader.skipCurrentElement();
                    }
                    if (argb < 0 && indexed >= 0) {
                        indexedFonts.append(out->fontArgb.size());
                        fontIndexes.append(indexed);
                    }
                    out->fontArgb.append(argb);
                }
            } else if (reader.name() == QLatin1String("colors")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() != QLatin1String("indexedColors") || ownPalette) {
                        reader.skipCurrentElement();
                        continue;
                    }
                    ownPalette = true;
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("rgbColor")) {
                            if (palette.size() == kMaxPaletteColours)
                                return tooMany(error, "styles", kMaxPaletteColours, "palette colours");
                            palette.append(paletteRgbOf(reader.attributes().value(QLatin1String("rgb"))));
                        }
                        reader.skipCurrentElement();
                    }
                }
            } else if (reader.name() == QLatin1String("cellXfs")) {
                while (reader.readNextStartElement()) {
                    if (reader.name() == QLatin1String("xf")) {
                        if (out->formatFont.size() == kMaxCellFormats)
                            return tooMany(error, "styles", kMaxCellFormats, "cell formats");
                        bool ok = false;
                        const int font = reader.attributes().value(QLatin1String("fontId")).toInt(&ok);
                        out->formatFont.append(ok ? font : 0);
                    }
                    reader.skipCurrentElement();
                }
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    if (!ownPalette)
        palette = QList<qint64>(std::begin(kStandardPalette), std::end(kStandardPalette));
    for (qsizetype i = 0; i < indexedFonts.size(); ++i) {
        const qint64 rgb = palette.value(fontIndexes.at(i), -1);
        if (rgb >= 0)
            out->fontArgb[indexedFonts.at(i)] = 0xFF000000 | rgb;
    }
    return finish(reader, "styles", error);
}

bool readPropertyNames(const QByteArray &xml, QStringList *out, QString *error, XlsxPartStream::Budget *budget)
{
    QStringList names;
    XlsxPartStream reader(xml, budget);
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (out->size() + names.size() == kMaxPropertyNames)
                return tooMany(error, "document properties", kMaxPropertyNames, "properties");
            if (reader.name().size() > kMaxNameChars)
                return refuse(error, "document properties",
                              QStringLiteral("a property name of more than %1 characters").arg(kMaxNameChars));
            names.append(reader.name().toString());
            reader.skipCurrentElement();
        }
    }
    if (reader.stoppedAtBound())
        return finish(reader, "document properties", error);
    if (!reader.hasError())
        *out += names;
    return true;
}

QByteArray calcChainWithout(const QByteArray &xml, int sheetId, const QSet<QString> &references, bool *empty,
                            QString *error, XlsxPartStream::Budget *budget)
{
    // Written as it is read: the chain may list every formula of every sheet.
    XlsxPartStream reader(xml, budget);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    QString rootNamespace;
    if (reader.readNextStartElement())
        rootNamespace = reader.namespaceUri().toString();
    writer.writeStartDocument(QStringLiteral("1.0"), true);
    writer.writeDefaultNamespace(rootNamespace);
    writer.writeStartElement(rootNamespace, QStringLiteral("calcChain"));
    qsizetype kept = 0;
    int sheet = 0;  // an entry without "i" is on the sheet of the entry before it
    if (reader.isStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("c")) {
                const QXmlStreamAttributes a = reader.attributes();
                if (a.hasAttribute(QLatin1String("i")))
                    sheet = a.value(QLatin1String("i")).toInt();
                if (!(sheet == sheetId && references.contains(a.value(QLatin1String("r")).toString()))) {
                    ++kept;
                    writer.writeStartElement(rootNamespace, QStringLiteral("c"));
                    writer.writeAttribute(QStringLiteral("r"), a.value(QLatin1String("r")).toString());
                    // Every entry names its sheet, so that taking one out never moves the next to another sheet.
                    writer.writeAttribute(QStringLiteral("i"), QString::number(sheet));
                    for (const QXmlStreamAttribute &attribute : a) {
                        if (attribute.qualifiedName() != QLatin1String("r")
                            && attribute.qualifiedName() != QLatin1String("i"))
                            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                    }
                    writer.writeEndElement();
                }
            }
            reader.skipCurrentElement();
        }
    }
    if (reader.stoppedAtBound()) {
        finish(reader, "calculation chain", error);
        return QByteArray();
    }
    *empty = kept == 0;
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

QByteArray withoutChildren(const QByteArray &xml, const QString &attribute, const QString &value,
                           Qt::CaseSensitivity cs, QString *error, XlsxPartStream::Budget *budget)
{
    // The reader counts characters as a string of the part holds them (a byte-order mark not among them).
    const QString text = QString::fromUtf8(xml);
    XlsxPartStream reader(xml, budget);
    QList<QPair<qsizetype, qsizetype>> spans;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            const qsizetype begin = text.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
            const bool match = reader.attributes().value(attribute).compare(value, cs) == 0;
            reader.skipCurrentElement();
            qsizetype end = reader.characterOffset();
            while (end > begin && text.at(end - 1) != QLatin1Char('>'))
                --end;
            if (match)
                spans.append({begin, end});
        }
    }
    if (reader.stoppedAtBound()) {
        finish(reader, "package part", error);
        return QByteArray();
    }
    if (reader.hasError() || spans.isEmpty())
        return xml;
    QString out;
    qsizetype at = 0;
    for (const auto &span : spans) {
        out += QStringView(text).mid(at, span.first - at);
        at = span.second;
    }
    out += QStringView(text).mid(at);
    return out.toUtf8();
}

} // namespace XlsxParts
