#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class XlsxPartStream;
class XlsxReadContext;

// Readers and small rewrites of the package parts around a worksheet: relationships, the workbook part,
// shared strings, document properties, the calculation chain and the content types. Bytes in, values out;
// the package itself is XlsxWorkbook's.
//
// Each reader keeps a bounded number of entries and texts of a bounded length, far above what a real workbook
// holds, and refuses a part past a bound with a text of its own: a part of a few kilobytes, deflated from
// megabytes of small elements, would otherwise ask for gigabytes. A reader that uses Qt's stream reader takes
// its bytes from the load's context (XlsxPartStream); every reader reports a failure to the context and
// gives false (or an empty result).
namespace XlsxParts {

// Kept names: relationship identifiers, types and targets, sheet names, property names (tens of characters).
constexpr qsizetype kMaxNameChars = 256;
// Kept texts: a cell's text or a shared string, in UTF-16 units; a spreadsheet program's own cell limit is
// 32,767.
constexpr qsizetype kMaxTextChars = qsizetype(1) << 20;
constexpr qsizetype kMaxRelationships = 16384;  // in one part; one or a few for each sheet
constexpr qsizetype kMaxSheets = 4096;
constexpr qsizetype kMaxPropertyNames = 256;    // of both property parts; they define a few dozen

struct Relationship
{
    QString id;
    QString type;
    QString target;
};

struct SheetEntry
{
    QString name;
    int sheetId = 0;
    QString relationshipId;
};

// External relationships (which the package never follows) are counted but not kept.
bool readRelationships(const QByteArray &xml, QList<Relationship> *out, XlsxReadContext &context);
// The relationship of a type given by the last segment of its type URI ("worksheet", "styles"), which the
// transitional and the strict namespaces share.
const Relationship *findByType(const QList<Relationship> &relationships, const QString &typeSuffix);
const Relationship *findById(const QList<Relationship> &relationships, const QString &id);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
QString relationshipsPartOf(const QString &part);
// A relationship target as a part name without a leading slash; empty when it leaves the package.
QString resolveTarget(const QString &sourcePart, const QString &target);

// The text of the <si> or <is> element the reader stands on: plain text, or the rich-text runs joined;
// phonetic runs (a reading aid) are left out; its "_xHHHH_" escapes read (XlsxStringEscape). Leaves the
// reader on the element's end.
QString readStringItem(XlsxPartStream &reader);

bool readWorkbook(const QByteArray &xml, QList<SheetEntry> *sheets, int *activeTab, XlsxReadContext &context);
// A table of more strings than this is refused: each costs a string of its own however few bytes it takes in
// the part ("<si/>"). Far above a parameter template's few thousand.
constexpr qsizetype kMaxSharedStrings = qsizetype(1) << 20;
// Every string of the table; rich-text runs are joined, phonetic runs left out. The strict scanner reads the
// part when it takes it (scanSharedStrings), the stream reader otherwise or when `scanFirst` is false.
bool readSharedStrings(const QByteArray &xml, QStringList *out, XlsxReadContext &context, bool scanFirst = true);
// The strict scanner alone: false, with `out` untouched, for a part it leaves to the stream reader or that
// holds too many strings or too long a one.
bool scanSharedStrings(const QByteArray &xml, QStringList *out);
// Appends the names of the properties a core or extended properties part sets, in part order. The
// properties only describe the document: a part that is not well-formed adds nothing and is no failure; one
// past a bound is.
bool readPropertyNames(const QByteArray &xml, QStringList *out, XlsxReadContext &context);

// The chain without the entries of `references` on sheet `sheetId`; `empty` tells that no entry is left. The
// strict scanner takes the part when it can (a chain lists every formula of the workbook) and leaves every
// other byte as it was; the stream reader writes the chain anew. Empty, with the failure reported, when the
// reading stops at a bound.
QByteArray calcChainWithout(const QByteArray &xml, int sheetId, const QSet<QString> &references, bool *empty,
                            XlsxReadContext &context, bool scanFirst = true);
// The part without those children of its root element whose attribute `attribute` equals `value` (case
// folded when asked); every other byte stays as it was. Empty, with the failure reported, when the reading
// stops at a bound.
QByteArray withoutChildren(const QByteArray &xml, const QString &attribute, const QString &value,
                           Qt::CaseSensitivity cs, XlsxReadContext &context);

} // namespace XlsxParts
