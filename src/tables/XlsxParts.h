#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QXmlStreamReader;

// Readers and small rewrites of the package parts around a worksheet: relationships, the workbook part,
// shared strings, styles, document properties, the calculation chain and the content types. Bytes in,
// values out; the package itself is XlsxWorkbook's.
namespace XlsxParts {

struct Relationship
{
    QString id;
    QString type;
    QString target;
    bool external = false;
};

struct SheetEntry
{
    QString name;
    int sheetId = 0;
    QString relationshipId;
};

// Font of every cell format: fontArgb holds the colour of each font as 0xAARRGGBB, or -1 when the font
// names no colour or names it by a theme or as automatic. A colour named by its index in the palette (the
// workbook's own, else the standard one of 64) is that entry's colour, opaque: the palette has no alpha.
struct FontTable
{
    QVector<int> formatFont;
    QVector<qint64> fontArgb;
};

bool readRelationships(const QByteArray &xml, QList<Relationship> *out, QString *error);
// The relationship of a type given by the last segment of its type URI ("worksheet", "styles"), which the
// transitional and the strict namespaces share.
const Relationship *findByType(const QList<Relationship> &relationships, const QString &typeSuffix);
const Relationship *findById(const QList<Relationship> &relationships, const QString &id);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
QString relationshipsPartOf(const QString &part);
// A relationship target as a part name without a leading slash; empty when it leaves the package.
QString resolveTarget(const QString &sourcePart, const QString &target);

// The text of the <si> or <is> element the reader stands on: plain text, or the rich-text runs joined;
// phonetic runs (a reading aid) are left out. Leaves the reader on the element's end.
QString readStringItem(QXmlStreamReader &reader);

bool readWorkbook(const QByteArray &xml, QList<SheetEntry> *sheets, int *activeTab, QString *error);
// A table of more strings than this is refused: each costs a string of its own however few bytes it takes in
// the part ("<si/>"). Far above a parameter template's few thousand.
constexpr qsizetype kMaxSharedStrings = qsizetype(1) << 20;
// Every string of the table; rich-text runs are joined, phonetic runs left out. The strict scanner reads the
// part when it takes it (scanSharedStrings), the stream reader otherwise or when `scan` is false.
bool readSharedStrings(const QByteArray &xml, QStringList *out, QString *error, bool scan = true);
// The strict scanner alone: false, with `out` untouched, for a part it leaves to the stream reader or that
// holds too many strings.
bool scanSharedStrings(const QByteArray &xml, QStringList *out);
bool readStyles(const QByteArray &xml, FontTable *out, QString *error);
// Names of the properties a core or extended properties part sets, in part order.
QStringList readPropertyNames(const QByteArray &xml);

// The chain without the entries of `references` on sheet `sheetId`; `empty` tells that no entry is left.
QByteArray calcChainWithout(const QByteArray &xml, int sheetId, const QSet<QString> &references, bool *empty);
// The part without those children of its root element whose attribute `attribute` equals `value` (case
// folded when asked); every other byte stays as it was.
QByteArray withoutChildren(const QByteArray &xml, const QString &attribute, const QString &value,
                           Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace XlsxParts
