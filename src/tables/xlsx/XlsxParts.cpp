/*
 * Reads the relationships, workbook, shared-strings and property parts into plain values, and
 * rewrites the calculation chain and other parts with some children taken out. Each stream-based
 * reader builds an XlsxPartStream over the bytes, steps through the root's children with
 * readNextStartElement and skipCurrentElement, checks counts and lengths as it goes, and ends with
 * finish, so the rest of the part must be well-formed too. Shared strings and the calculation
 * chain first try XlsxXmlScanner, which spends none of the context's stream bytes; when the
 * scanner declines, the stream reader reads the part again from its start. Refusals at a bound go
 * to the context through failAtBound.
 */
#include "XlsxParts.h"

#include "XlsxPartStream.h"
#include "XlsxReadContext.h"
#include "XlsxStringEscape.h"
#include "XlsxXmlChars.h"
#include "XlsxXmlScanner.h"

#include <QDir>
#include <QXmlStreamWriter>

namespace XlsxParts {

namespace {

// Refusals of the readers' own bounds; they name no line, as the scanner's do not.
bool refuse(XlsxReadContext &context, const char *part, const QString &why)
{
    // Always false. For example, tooMany(context, "workbook", 4096, "sheets") records "workbook:
    // more than 4096 sheets".
    return context.failAtBound(QStringLiteral("%1: %2").arg(QLatin1String(part), why));
}

bool tooMany(XlsxReadContext &context, const char *part, qsizetype bound, const char *what)
{
    return refuse(context, part, QStringLiteral("more than %1 %2").arg(bound).arg(QLatin1String(what)));
}

} // namespace

QString readStringItem(XlsxPartStream &reader)
{
    // Called with the reader on an <si> or <is>; the loop ends at that element's end, so the
    // element is consumed.
    QString text;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("t")) {
            text += reader.readElementText();
        } else if (reader.name() == QLatin1String("r")) {
            // Within a run only <t> counts; run properties and anything else are skipped with
            // their content, and the loop ends at </r>.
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
    // The escapes are read once, over the joined text of all runs.
    return XlsxStringEscape::decoded(text);
}

bool readRelationships(const QByteArray &xml, QList<Relationship> *out, XlsxReadContext &context)
{
    XlsxPartStream reader(xml, context);
    qsizetype count = 0;
    // The first call moves onto the root, whatever its name. An empty or broken part skips the
    // loop, and finish reports it.
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("Relationship")) {
                // Every Relationship is counted, external ones too, before its attributes are
                // looked at: the 16385th is refused.
                if (++count > kMaxRelationships)
                    return tooMany(context, "relationships", kMaxRelationships, "relationships");
                const QXmlStreamAttributes a = reader.attributes();
                // A missing TargetMode gives an empty value, so the relationship is kept as
                // internal.
                if (a.value(QLatin1String("TargetMode")) != QLatin1String("External")) {
                    const QStringView id = a.value(QLatin1String("Id"));
                    const QStringView type = a.value(QLatin1String("Type"));
                    const QStringView target = a.value(QLatin1String("Target"));
                    if (id.size() > kMaxNameChars || type.size() > kMaxNameChars || target.size() > kMaxNameChars)
                        return refuse(context, "relationships",
                                      QStringLiteral("an identifier, type or target of more than %1 characters")
                                          .arg(kMaxNameChars));
                    out->append({id.toString(), type.toString(), target.toString()});
                }
            }
            // Every child, kept or not, is skipped to its end, so the next readNextStartElement
            // lands on its next sibling.
            reader.skipCurrentElement();
        }
    }
    return reader.finish("relationships");
}

const Relationship *findByType(const QList<Relationship> &relationships, const QString &typeSuffix)
{
    for (const Relationship &r : relationships) {
        // The '/' makes the suffix a whole last segment: ".../relationships/worksheet" matches
        // "worksheet", but not "sheet". The first match in list order wins; the pointer points
        // into the list and lasts only while the list is unchanged.
        if (r.type.endsWith(QLatin1Char('/') + typeSuffix))
            return &r;
    }
    return nullptr;
}

const Relationship *findById(const QList<Relationship> &relationships, const QString &id)
{
    for (const Relationship &r : relationships) {
        // Exact, case-sensitive match; the first in list order wins.
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

QString relationshipsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    // Without a slash the part is at the package root, so its relationships are in "_rels/" at the
    // root.
    const QString folder = slash < 0 ? QString() : part.left(slash + 1);
    const QString name = slash < 0 ? part : part.mid(slash + 1);
    return folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels");
}

QString resolveTarget(const QString &sourcePart, const QString &target)
{
    if (target.isEmpty())
        return QString();
    QString path;
    // A leading slash makes the target absolute from the package root; otherwise it is relative to
    // the source part's folder. For example, "xl/worksheets/sheet1.xml" with "../media/a.png"
    // gives "xl/worksheets/../media/a.png", which cleans to "xl/media/a.png".
    if (target.startsWith(QLatin1Char('/'))) {
        path = target.mid(1);
    } else {
        const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        path = (slash < 0 ? QString() : sourcePart.left(slash + 1)) + target;
    }
    path = QDir::cleanPath(path);
    // After cleaning, a leading ".." climbs above the root: "xl/workbook.xml" with "../../x"
    // cleans to "../x". A path still rooted at '/', or "." (the root itself, as from
    // "xl/workbook.xml" with ".."), names no part either.
    if (path.startsWith(QLatin1String("..")) || path.startsWith(QLatin1Char('/')) || path == QLatin1String("."))
        return QString();
    return path;
}

bool readWorkbook(const QByteArray &xml, QList<SheetEntry> *sheets, int *activeTab, XlsxReadContext &context)
{
    XlsxPartStream reader(xml, context);
    *activeTab = 0;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("workbook"))
        return reader.hasError() ? reader.fail("workbook") : context.fail(QStringLiteral("workbook: no workbook element"));
    bool viewSeen = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("sheets")) {
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("sheet")) {
                    // Checked before the append, so 4096 sheets are kept and the 4097th is
                    // refused.
                    if (sheets->size() == kMaxSheets)
                        return tooMany(context, "workbook", kMaxSheets, "sheets");
                    const QXmlStreamAttributes a = reader.attributes();
                    SheetEntry sheet;
                    const QStringView name = a.value(QLatin1String("name"));
                    // toInt() gives 0 for a missing or unreadable sheetId.
                    sheet.sheetId = a.value(QLatin1String("sheetId")).toInt();
                    // r:id, whatever prefix the relationships namespace carries here
                    QStringView relationshipId;
                    for (const QXmlStreamAttribute &attribute : a) {
                        // Matched by namespace URI rather than by the "r" prefix, so any prefix
                        // bound to a namespace ending in "/relationships" is taken; where there
                        // are several, the last wins.
                        if (attribute.name() == QLatin1String("id")
                            && attribute.namespaceUri().endsWith(QLatin1String("/relationships")))
                            relationshipId = attribute.value();
                    }
                    if (name.size() > kMaxNameChars || relationshipId.size() > kMaxNameChars)
                        return refuse(context, "workbook",
                                      QStringLiteral("a sheet name or identifier of more than %1 characters")
                                          .arg(kMaxNameChars));
                    sheet.name = name.toString();
                    sheet.relationshipId = relationshipId.toString();
                    sheets->append(sheet);
                }
                // Each child of <sheets> is skipped to its end, the sheet elements read above
                // included.
                reader.skipCurrentElement();
            }
        } else if (reader.name() == QLatin1String("bookViews")) {
            while (reader.readNextStartElement()) {
                // Only the first workbookView sets the active tab; later ones are skipped.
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
    return reader.finish("workbook");
}

namespace {

// Read: the strings are appended. Declined: the part is left to the stream reader. TooMany and
// TooLong: the part is refused without trying the stream reader.
enum class Scan : quint8 { Read, Declined, TooMany, TooLong };

// The stream reader, which reads what came before exactly as the scanner did, meets TooMany at the same item.
Scan scanStrings(const QByteArray &xml, QStringList *out)
{
    using Event = XlsxXmlScanner::Event;
    XlsxXmlScanner scanner(xml);
    // Only a root that is an unprefixed start element is taken; anything else goes to the stream
    // reader.
    if (scanner.readRoot() != Event::Start || scanner.prefixed())
        return Scan::Declined;
    QStringList strings;
    QByteArray text;
    Event event;
    while ((event = scanner.next()) == Event::Start) {
        if (scanner.prefixed())
            return Scan::Declined;  // the stream reader takes <x:si> as an item
        if (scanner.nameIs("si")) {
            // The same bound as the stream reader's, checked before the item is read: 1,048,576
            // strings are kept and the next is refused.
            if (strings.size() == kMaxSharedStrings)
                return Scan::TooMany;
            // One buffer is reused for every item; resize(0) empties it between items.
            text.resize(0);
            if (!scanner.readStringItem(&text))
                return Scan::Declined;
            // Bounded as the stream reader bounds it: the text as shown, its escapes read.
            QString shown = XlsxStringEscape::decoded(XlsxXmlChars::decoded(text));
            if (shown.size() > kMaxTextChars)
                return Scan::TooLong;
            strings.append(std::move(shown));
        } else if (!scanner.skipElement()) {
            return Scan::Declined;
        }
    }
    // The root must end and the scanner must finish cleanly, or the whole part goes to the stream
    // reader.
    if (event != Event::End || !scanner.finish())
        return Scan::Declined;
    *out += strings;
    return Scan::Read;
}

// The same refusal text whichever reader meets the bound.
bool tooManyStrings(XlsxReadContext &context)
{
    return tooMany(context, "shared strings", kMaxSharedStrings, "strings");
}

bool tooLongString(XlsxReadContext &context)
{
    return refuse(context, "shared strings", QStringLiteral("a string of more than %1 characters").arg(kMaxTextChars));
}

// The chain without those entries, by the strict scanner; false when the part is left to the stream reader.
// Every other byte stays as it was, but for the sheet an entry takes from the one before it: where that one
// is gone and named another sheet, the entry is given its sheet ("i") itself.
bool scanChainWithout(const QByteArray &xml, int sheetId, const QSet<QString> &references, bool *empty,
                      QByteArray *out)
{
    using Event = XlsxXmlScanner::Event;
    XlsxXmlScanner scanner(xml);
    // Only an unprefixed root is taken, as in scanStrings.
    if (scanner.readRoot() != Event::Start || scanner.prefixed())
        return false;
    QSet<QByteArray> refs;
    // The references are compared as UTF-8 bytes with the raw attribute bytes; only values the
    // scanner marks plain get that far.
    for (const QString &reference : references)
        refs.insert(reference.toUtf8());
    const char *data = scanner.data();
    // The value "i" has, as QString::toInt takes it (0 for a value it does not take).
    const auto sheetOf = [&](const XlsxXmlScanner::Attribute &i) {
        // Up to 9 digits are read directly, since 999,999,999 fits an int; anything longer or with
        // another character goes through toInt(), which gives 0 when it cannot read the value. For
        // example, "12" gives 12 and "-1" gives -1 through toInt(); "" runs no loop step and gives
        // 0, as toInt() would.
        const qint32 size = i.value.size();
        int value = 0;
        for (qint32 k = 0; k < size && size <= 9; ++k) {
            const char c = data[i.value.begin + k];
            if (c < '0' || c > '9')
                return QString::fromUtf8(data + i.value.begin, size).toInt();
            value = value * 10 + (c - '0');
        }
        return size <= 9 ? value : QString::fromUtf8(data + i.value.begin, size).toInt();
    };
    out->clear();
    out->reserve(xml.size());
    qint32 copied = 0;   // the part is copied up to here
    int sheet = 0;       // an entry without "i" is on the sheet of the entry before it
    // The sheet that a reader of the output would infer for the next entry without "i": that of
    // the last entry kept.
    int writtenSheet = 0;
    qsizetype kept = 0;
    Event event;
    while ((event = scanner.next()) == Event::Start) {
        // Elements other than <c> are skipped by the scanner but copied unchanged with the bytes
        // around them.
        if (!scanner.localNameIs("c")) {
            if (!scanner.skipElement())
                return false;
            continue;
        }
        const XlsxXmlScanner::Attribute *r = scanner.attribute("r");
        const XlsxXmlScanner::Attribute *i = scanner.attribute("i");
        // A prefixed <c>, or an "r" or "i" the scanner does not mark plain, leaves the part to the
        // stream reader.
        if (scanner.prefixed() || (r && !r->plain) || (i && !i->plain))
            return false;
        if (i)
            sheet = sheetOf(*i);
        const qint32 begin = scanner.tagBegin();
        const bool dropped = sheet == sheetId && r
                             && refs.contains(QByteArray::fromRawData(data + r->value.begin, r->value.size()));
        if (!scanner.skipElement())
            return false;
        if (dropped) {
            // The bytes before the tag are copied and the copy mark jumps past its end tag, so the
            // entry's bytes from tagBegin to endTagEnd are left out, while the whitespace before
            // it stays.
            out->append(data + copied, begin - copied);
            copied = scanner.endTagEnd();
            continue;
        }
        ++kept;
        // An entry without "i" whose sheet differs from the last kept one's must have followed a
        // dropped entry that carried "i". For example, A1 i="2" is dropped after an entry on sheet
        // 0, so the next entry, B1, would read as sheet 0; " i="2"" is written after its "<c".
        if (!i && sheet != writtenSheet) {
            out->append(data + copied, begin + 2 - copied);  // up to "<c"
            out->append(" i=\"").append(QByteArray::number(sheet)).append('"');
            copied = begin + 2;
        }
        writtenSheet = sheet;
    }
    if (event != Event::End || !scanner.finish())
        return false;
    // The rest of the part after the last dropped entry or inserted "i", the root's end tag among
    // it.
    out->append(data + copied, xml.size() - copied);
    *empty = kept == 0;
    return true;
}

} // namespace

bool scanSharedStrings(const QByteArray &xml, QStringList *out)
{
    // TooMany and TooLong give false here as well, with neither `out` nor any context touched.
    return scanStrings(xml, out) == Scan::Read;
}

bool readSharedStrings(const QByteArray &xml, QStringList *out, XlsxReadContext &context, bool scanFirst)
{
    if (scanFirst) {
        const Scan scanned = scanStrings(xml, out);
        // Only Declined falls through; since a declined scan leaves `out` as it was, the stream
        // reader appends every string once.
        if (scanned == Scan::Read)
            return true;
        if (scanned == Scan::TooMany)
            return tooManyStrings(context);
        if (scanned == Scan::TooLong)
            return tooLongString(context);
    }
    XlsxPartStream reader(xml, context);
    qsizetype count = 0;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("si")) {
                reader.skipCurrentElement();
                continue;
            }
            // Compared before the count is raised, so the stream reader refuses the same
            // 1,048,576th-plus-one item as the scanner does.
            if (count++ == kMaxSharedStrings)
                return tooManyStrings(context);
            // readStringItem leaves the reader on </si>, so no skip is needed. Strings are
            // appended as they are read, before finish has checked the rest of the part.
            const QString text = readStringItem(reader);
            if (text.size() > kMaxTextChars)
                return tooLongString(context);
            out->append(text);
        }
    }
    return reader.finish("shared strings");
}

bool readPropertyNames(const QByteArray &xml, QStringList *out, XlsxReadContext &context)
{
    QStringList names;
    XlsxPartStream reader(xml, context);
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            // Counts what `out` already holds, so the bound is over both property parts together:
            // with 200 names from the first, the second may add 56 before the next one is refused.
            if (out->size() + names.size() == kMaxPropertyNames)
                return tooMany(context, "document properties", kMaxPropertyNames, "properties");
            if (reader.name().size() > kMaxNameChars)
                return refuse(context, "document properties",
                              QStringLiteral("a property name of more than %1 characters").arg(kMaxNameChars));
            names.append(reader.name().toString());
            reader.skipCurrentElement();
        }
    }
    // A bound stop is reported and the result is false, through finish.
    if (reader.stoppedAtBound())
        return reader.finish("document properties");
    // Any other error adds nothing and is not reported; the result stays true.
    if (!reader.hasError())
        *out += names;
    return true;
}

QByteArray calcChainWithout(const QByteArray &xml, int sheetId, const QSet<QString> &references, bool *empty,
                            XlsxReadContext &context, bool scanFirst)
{
    QByteArray out;
    if (scanFirst && scanChainWithout(xml, sheetId, references, empty, &out))
        return out;
    // A scan that declined may have written part of the chain into `out`.
    out.clear();
    // Written as it is read: the chain may list every formula of every sheet.
    XlsxPartStream reader(xml, context);
    QXmlStreamWriter writer(&out);
    QString rootNamespace;
    // The root's namespace is reused as the default namespace of the chain written anew; the
    // root's own name is replaced by "calcChain".
    if (reader.readNextStartElement())
        rootNamespace = reader.namespaceUri().toString();
    writer.writeStartDocument(QStringLiteral("1.0"), true);
    writer.writeDefaultNamespace(rootNamespace);
    writer.writeStartElement(rootNamespace, QStringLiteral("calcChain"));
    qsizetype kept = 0;
    int sheet = 0;  // an entry without "i" is on the sheet of the entry before it
    // Only when the root was reached are its children read; otherwise the written chain has no
    // entries.
    if (reader.isStartElement()) {
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("c")) {
                const QXmlStreamAttributes a = reader.attributes();
                if (a.hasAttribute(QLatin1String("i")))
                    sheet = a.value(QLatin1String("i")).toInt();
                // The "r" value is compared as a string with the references; an entry without "r"
                // compares as an empty string.
                if (!(sheet == sheetId && references.contains(a.value(QLatin1String("r")).toString()))) {
                    ++kept;
                    writer.writeStartElement(rootNamespace, QStringLiteral("c"));
                    writer.writeAttribute(QStringLiteral("r"), a.value(QLatin1String("r")).toString());
                    // Every entry names its sheet, so that taking one out never moves the next to another sheet.
                    writer.writeAttribute(QStringLiteral("i"), QString::number(sheet));
                    // The other attributes are copied by their qualified names, with their
                    // prefixes as written.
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
        // Its result is false in any case; the empty array below tells the caller.
        reader.finish("calculation chain");
        return QByteArray();
    }
    *empty = kept == 0;
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

QByteArray withoutChildren(const QByteArray &xml, const QString &attribute, const QString &value,
                           Qt::CaseSensitivity cs, XlsxReadContext &context)
{
    // The reader counts characters as a string of the part holds them (a byte-order mark not among them).
    const QString text = QString::fromUtf8(xml);
    XlsxPartStream reader(xml, context);
    QList<QPair<qsizetype, qsizetype>> spans;
    if (reader.readNextStartElement()) {
        while (reader.readNextStartElement()) {
            // characterOffset() stands just past the start tag's '>'. Since '<' cannot stand
            // unescaped in an attribute value, the last '<' before that is where the tag begins.
            const qsizetype begin = text.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
            // value() looks the attribute up by its qualified name; a child without it has an
            // empty value, so it matches only an empty `value`.
            const bool match = reader.attributes().value(attribute).compare(value, cs) == 0;
            reader.skipCurrentElement();
            qsizetype end = reader.characterOffset();
            // Moves `end` back to just past the last '>' before the offset, so that no text after
            // the child's end tag is taken into the span.
            while (end > begin && text.at(end - 1) != QLatin1Char('>'))
                --end;
            if (match)
                spans.append({begin, end});
        }
    }
    if (reader.stoppedAtBound()) {
        reader.finish("package part");
        return QByteArray();
    }
    // An error other than a bound, or no match, gives back the part unchanged, with nothing
    // reported.
    if (reader.hasError() || spans.isEmpty())
        return xml;
    QString out;
    qsizetype at = 0;
    // The spans come in document order and never overlap, as each is a whole child that was
    // skipped; the text between them is copied.
    for (const auto &span : spans) {
        out += QStringView(text).mid(at, span.first - at);
        at = span.second;
    }
    out += QStringView(text).mid(at);
    return out.toUtf8();
}

} // namespace XlsxParts
