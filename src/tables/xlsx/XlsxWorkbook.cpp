#include "XlsxWorkbook.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#include <algorithm>

namespace {

constexpr char kContentTypesPart[] = "[Content_Types].xml";
constexpr qint64 kReadChunk = 1 << 16;
// A rewritten sheet is deflated at the fastest level: the export is meant to be quick, and the sheet is most
// of the package.
constexpr int kSheetLevel = 1;

// Reads the entry the zip is positioned on, at most `limit` bytes unpacked whatever its header claims.
bool readCurrentEntry(QuaZip &zip, qint64 limit, QByteArray *out, QString *error)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("entry %1 cannot be read").arg(zip.getCurrentFileName());
        return false;
    }
    out->clear();
    // Room for what the header claims, as far as deflate can claim it honestly (about 1032:1).
    QuaZipFileInfo64 info;
    if (zip.getCurrentFileInfo(&info))
        out->reserve(qsizetype(std::min({quint64(info.uncompressedSize), quint64(info.compressedSize) * 1032 + 1024,
                                         quint64(limit)})));
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = file.read(chunk.data(), kReadChunk)) > 0) {
        if (out->size() + n > limit) {
            *error = QStringLiteral("entry %1 unpacks to more than %2 bytes").arg(zip.getCurrentFileName()).arg(limit);
            return false;
        }
        out->append(chunk.constData(), n);
    }
    file.close();
    if (n < 0 || file.getZipError() != UNZ_OK) {
        *error = QStringLiteral("entry %1 is damaged").arg(zip.getCurrentFileName());
        return false;
    }
    return true;
}

} // namespace

bool XlsxWorkbook::fail(QString why)
{
    // Nothing of a package that failed half-way stays readable.
    *this = XlsxWorkbook();
    m_error = why;
    return false;
}

QString XlsxWorkbook::entryName(const QString &partName) const
{
    // Part names are case-insensitive in a package.
    return m_entries.value(partName.toLower());
}

bool XlsxWorkbook::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return fail(QStringLiteral("%1: no such file").arg(path));
    // Asked before opening: opening a FIFO waits for a writer, and a device never ends.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("%1: not a regular file").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return load(&file);
}

bool XlsxWorkbook::load(QIODevice *device)
{
    *this = XlsxWorkbook();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return fail(QStringLiteral("the workbook cannot be read"));
    // Read in pieces: asking for the whole limit at once would reserve it.
    while (m_package.size() <= kMaxPackageBytes) {
        const QByteArray piece = device->read(kReadChunk * 16);
        if (piece.isEmpty())
            break;
        m_package += piece;
    }
    if (m_package.size() > kMaxPackageBytes)
        return fail(QStringLiteral("the workbook is larger than %1 bytes").arg(kMaxPackageBytes));

    QBuffer buffer(&m_package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(QStringLiteral("not a zip package"));
    const QString tooManyEntries = QStringLiteral("the package has more than %1 entries").arg(kMaxEntries);
    // As the directory's end says. A zip64 count past int arrives cut (negative, or small), and entries of
    // one name fill no more of the name table than one: the walk below counts what it walks.
    const int announced = zip.getEntriesCount();
    if (announced < 0 || announced > kMaxEntries)
        return fail(tooManyEntries);
    int walked = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (++walked > kMaxEntries)
            return fail(tooManyEntries);
        const QString name = zip.getCurrentFileName();
        if (name.size() > XlsxParts::kMaxNameChars)
            return fail(QStringLiteral("the package has an entry name of more than %1 characters")
                            .arg(XlsxParts::kMaxNameChars));
        m_entries.insert(name.toLower(), name);
    }
    if (zip.getZipError() != UNZ_OK)
        return fail(QStringLiteral("the zip directory is damaged"));
    XlsxPartStream::Budget budget{kMaxStreamBytes, kMaxStreamBytes};

    // Every part is read through the zip opened here. A part that is there but cannot be read (over the size
    // limit, damaged) leaves its own reason in partError, which a refusal then gives in place of its own text.
    QString partError;
    const auto read = [&](const QString &part, QByteArray *out) {
        partError.clear();
        const QString entry = entryName(part);
        if (entry.isEmpty() || !zip.setCurrentFile(entry, QuaZip::csSensitive))
            return false;
        return readCurrentEntry(zip, kMaxPartBytes, out, &partError);
    };
    const auto refuse = [&](const QString &why) { return fail(partError.isEmpty() ? why : partError); };
    bool atBound = false;
    const auto relationshipsOf = [&](const QString &part, QList<XlsxParts::Relationship> *out) {
        QByteArray xml;
        atBound = false;
        if (!read(XlsxParts::relationshipsPartOf(part), &xml))
            return false;
        return XlsxParts::readRelationships(xml, out, &partError, &budget, &atBound);
    };

    QList<XlsxParts::Relationship> packageRels;
    // A package whose own relationships are missing or damaged still opens on the usual workbook part; one
    // whose relationships go past a bound does not.
    if (!relationshipsOf(QString(), &packageRels) && atBound)
        return fail(partError);
    QString workbookPart;
    if (const auto *office = XlsxParts::findByType(packageRels, QStringLiteral("officeDocument")))
        workbookPart = XlsxParts::resolveTarget(QString(), office->target);
    if (workbookPart.isEmpty() || entryName(workbookPart).isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    QByteArray xml;
    if (!read(workbookPart, &xml))
        return refuse(QStringLiteral("no workbook part"));
    QList<XlsxParts::SheetEntry> sheets;
    int activeTab = 0;
    QString error;
    if (!XlsxParts::readWorkbook(xml, &sheets, &activeTab, &error, &budget))
        return fail(error);
    if (sheets.isEmpty())
        return fail(QStringLiteral("the workbook has no sheet"));
    const XlsxParts::SheetEntry &active = sheets.value(activeTab >= 0 && activeTab < sheets.size() ? activeTab : 0);
    m_sheetName = active.name;
    m_sheetId = active.sheetId;

    QList<XlsxParts::Relationship> workbookRels;
    if (!relationshipsOf(workbookPart, &workbookRels))
        return refuse(QStringLiteral("the workbook part has no relationships"));
    m_workbookRelsPart = XlsxParts::relationshipsPartOf(workbookPart);
    const auto *sheetRel = XlsxParts::findById(workbookRels, active.relationshipId);
    if (!sheetRel || !sheetRel->type.endsWith(QLatin1String("/worksheet")))
        return fail(QStringLiteral("the active sheet \"%1\" is not a worksheet").arg(active.name));
    m_sheetPart = XlsxParts::resolveTarget(workbookPart, sheetRel->target);
    if (!read(m_sheetPart, &xml))
        return refuse(QStringLiteral("the active sheet's part %1 is missing").arg(m_sheetPart));
    if (!m_sheet.parse(xml, XlsxSheet::Reader::Scanner, &budget))
        return fail(m_sheet.errorString());
    xml.clear();

    if (const auto *strings = XlsxParts::findByType(workbookRels, QStringLiteral("sharedStrings"))) {
        if (!read(XlsxParts::resolveTarget(workbookPart, strings->target), &xml))
            return refuse(QStringLiteral("the shared strings are missing"));
        if (!XlsxParts::readSharedStrings(xml, &m_sharedStrings, &error, true, &budget))
            return fail(error);
    }
    if (const auto *styles = XlsxParts::findByType(workbookRels, QStringLiteral("styles"))) {
        if (!read(XlsxParts::resolveTarget(workbookPart, styles->target), &xml))
            return refuse(QStringLiteral("the styles are missing"));
        if (!XlsxParts::readStyles(xml, &m_fonts, &error, &budget))
            return fail(error);
    }
    if (const auto *chain = XlsxParts::findByType(workbookRels, QStringLiteral("calcChain"))) {
        m_calcChainPart = XlsxParts::resolveTarget(workbookPart, chain->target);
        m_calcChainRelationshipId = chain->id;
    }
    // The properties only describe the document; a package without them, or with unreadable ones, still
    // opens, but not one past a bound.
    for (const QString &type : {QStringLiteral("core-properties"), QStringLiteral("extended-properties")}) {
        const auto *props = XlsxParts::findByType(packageRels, type);
        if (props && read(XlsxParts::resolveTarget(QString(), props->target), &xml)
            && !XlsxParts::readPropertyNames(xml, &m_propertyNames, &error, &budget))
            return fail(error);
    }
    m_streamBudget = budget;
    m_error.clear();
    m_loaded = true;
    return true;
}

QString XlsxWorkbook::cellText(int row, int column) const
{
    return m_sheet.cellText(row, column, m_sharedStrings);
}

QColor XlsxWorkbook::fontColor(int row, int column) const
{
    const XlsxSheet::Cell *cell = m_sheet.cellAt(row, column);
    if (!cell || cell->style < 0 || cell->style >= m_fonts.formatFont.size())
        return QColor();
    const int font = m_fonts.formatFont.at(cell->style);
    if (font < 0 || font >= m_fonts.fontArgb.size() || m_fonts.fontArgb.at(font) < 0)
        return QColor();
    return QColor::fromRgba(QRgb(m_fonts.fontArgb.at(font)));
}

bool XlsxWorkbook::writeNumber(int row, int column, double value)
{
    return m_loaded && m_sheet.setNumber(row, column, value);
}

bool XlsxWorkbook::saveAs(const QString &path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!saveAs(&buffer))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // The flush is asked for itself: commit() puts a file in place even when its last buffered bytes could
    // not be written (a full disk), which would leave a cut workbook under the user's name.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        m_error = QStringLiteral("%1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool XlsxWorkbook::saveAs(QIODevice *device)
{
    if (!m_loaded) {
        m_error = QStringLiteral("no workbook is loaded");
        return false;
    }
    return buildPackage(device);
}

bool XlsxWorkbook::buildPackage(QIODevice *device)
{
    QBuffer sourceBuffer(&m_package);
    QuaZip source(&sourceBuffer);
    if (!source.open(QuaZip::mdUnzip)) {
        m_error = QStringLiteral("the workbook package cannot be read again");
        return false;
    }
    // The save reads a few parts again, on what the load left of the stream reader's budget.
    XlsxPartStream::Budget budget = m_streamBudget;
    const auto readEntry = [&](const QString &entry, QByteArray *out) {
        QString error;
        return !entry.isEmpty() && source.setCurrentFile(entry, QuaZip::csSensitive)
               && readCurrentEntry(source, kMaxPartBytes, out, &error);
    };

    QHash<QString, QByteArray> replaced;  // entry name -> new content
    QSet<QString> dropped;
    if (m_sheet.hasWrites()) {
        // The sheet is read again from the package rather than kept since the load: it is most of the memory.
        QByteArray part;
        QStringList lostFormulas;
        if (readEntry(entryName(m_sheetPart), &part))
            part = m_sheet.saved(part, &lostFormulas);
        if (part.isEmpty()) {
            m_error = QStringLiteral("the worksheet cannot be read again");
            return false;
        }
        replaced.insert(entryName(m_sheetPart), part);
        const QString chainEntry = entryName(m_calcChainPart);
        QByteArray chain;
        if (!lostFormulas.isEmpty() && readEntry(chainEntry, &chain)) {
            bool empty = false;
            QString error;
            const QSet<QString> refs(lostFormulas.cbegin(), lostFormulas.cend());
            const QByteArray rest = XlsxParts::calcChainWithout(chain, m_sheetId, refs, &empty, &error, &budget);
            if (!error.isEmpty()) {
                m_error = error;
                return false;
            }
            if (!empty) {
                replaced.insert(chainEntry, rest);
            } else {
                // An empty chain is not allowed: the part goes, with its relationship and content type.
                dropped.insert(chainEntry);
                QByteArray xml;
                const QString relsEntry = entryName(m_workbookRelsPart);
                if (readEntry(relsEntry, &xml))
                    replaced.insert(relsEntry, XlsxParts::withoutChildren(xml, QStringLiteral("Id"),
                                                                          m_calcChainRelationshipId,
                                                                          Qt::CaseSensitive, &error, &budget));
                const QString typesEntry = entryName(QString::fromLatin1(kContentTypesPart));
                const QString partName = QLatin1Char('/') + m_calcChainPart;
                if (error.isEmpty() && readEntry(typesEntry, &xml))
                    replaced.insert(typesEntry, XlsxParts::withoutChildren(xml, QStringLiteral("PartName"), partName,
                                                                           Qt::CaseInsensitive, &error, &budget));
                if (!error.isEmpty()) {
                    m_error = error;
                    return false;
                }
            }
        }
    }

    QuaZip target(device);
    if (!target.open(QuaZip::mdCreate)) {
        m_error = QStringLiteral("the new workbook cannot be written");
        return false;
    }
    bool ok = true;
    for (bool more = source.goToFirstFile(); ok && more; more = source.goToNextFile()) {
        const QString name = source.getCurrentFileName();
        if (dropped.contains(name))
            continue;
        QuaZipFileInfo64 info;
        ok = source.getCurrentFileInfo(&info);
        QuaZipNewInfo newInfo(info);
        QuaZipFile out(&target);
        const auto found = replaced.constFind(name);
        if (found != replaced.cend()) {
            newInfo.uncompressedSize = ulong(found->size());
            ok = ok && out.open(QIODevice::WriteOnly, newInfo, nullptr, 0, Z_DEFLATED, kSheetLevel);
            ok = ok && out.write(*found) == found->size();
        } else {
            // Copied as stored: the compressed bytes, their CRC and sizes, untouched.
            QuaZipFile in(&source);
            int method = 0;
            int level = 0;
            ok = ok && in.open(QIODevice::ReadOnly, &method, &level, true);
            const QByteArray raw = ok ? in.readAll() : QByteArray();
            in.close();
            newInfo.uncompressedSize = ulong(info.uncompressedSize);
            ok = ok && out.open(QIODevice::WriteOnly, newInfo, nullptr, info.crc, method, level, true);
            ok = ok && out.write(raw) == raw.size();
        }
        out.close();
        ok = ok && out.getZipError() == UNZ_OK;
    }
    ok = ok && source.getZipError() == UNZ_OK;
    target.close();
    ok = ok && target.getZipError() == 0;
    if (!ok)
        m_error = QStringLiteral("the new workbook could not be written completely");
    return ok;
}
