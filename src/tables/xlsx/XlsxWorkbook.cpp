#include "XlsxWorkbook.h"

#include "XlsxEncoding.h"
#include "XlsxParts.h"
#include "XlsxSheetReader.h"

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
bool readCurrentEntry(QuaZip &zip, qint64 limit, QByteArray *out, XlsxReadContext &context)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return context.fail(QStringLiteral("entry %1 cannot be read").arg(zip.getCurrentFileName()));
    out->clear();
    // Room for what the header claims, as far as deflate can claim it honestly (about 1032:1).
    QuaZipFileInfo64 info;
    if (zip.getCurrentFileInfo(&info))
        out->reserve(qsizetype(std::min({quint64(info.uncompressedSize), quint64(info.compressedSize) * 1032 + 1024,
                                         quint64(limit)})));
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = file.read(chunk.data(), kReadChunk)) > 0) {
        if (out->size() + n > limit)
            return context.failAtBound(
                QStringLiteral("entry %1 unpacks to more than %2 bytes").arg(zip.getCurrentFileName()).arg(limit));
        out->append(chunk.constData(), n);
    }
    file.close();
    if (n < 0 || file.getZipError() != UNZ_OK)
        return context.fail(QStringLiteral("entry %1 is damaged").arg(zip.getCurrentFileName()));
    return true;
}

} // namespace

bool XlsxWorkbook::fail(Failure failure, const QString &why)
{
    // Nothing of a package that failed half-way stays readable.
    *this = XlsxWorkbook();
    m_error = why;
    m_failure = failure;
    return false;
}

XlsxWorkbook::Failure XlsxWorkbook::failureOf(const XlsxReadContext &context)
{
    return context.failedAtBound() ? Failure::Bound : Failure::Content;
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
        return fail(Failure::File, QStringLiteral("%1: no such file").arg(path));
    // Asked before opening: opening a FIFO waits for a writer, and a device never ends.
    if (!QFileInfo(path).isFile())
        return fail(Failure::File, QStringLiteral("%1: not a regular file").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(Failure::File, QStringLiteral("%1: %2").arg(path, file.errorString()));
    return load(&file);
}

bool XlsxWorkbook::load(QIODevice *device)
{
    *this = XlsxWorkbook();
    XlsxReadContext context;
    if (!readPackage(device, context))
        return fail(failureOf(context), context.errorString());
    m_context = context;
    m_loaded = true;
    return true;
}

bool XlsxWorkbook::readPackage(QIODevice *device, XlsxReadContext &context)
{
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return context.fail(QStringLiteral("the workbook cannot be read"));
    // Read in pieces: asking for the whole limit at once would reserve it.
    while (m_package.size() <= kMaxPackageBytes) {
        const QByteArray piece = device->read(kReadChunk * 16);
        if (piece.isEmpty())
            break;
        m_package += piece;
    }
    if (m_package.size() > kMaxPackageBytes)
        return context.failAtBound(QStringLiteral("the workbook is larger than %1 bytes").arg(kMaxPackageBytes));
    QBuffer buffer(&m_package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return context.fail(QStringLiteral("not a zip package"));
    return readEntries(zip, context) && readParts(zip, context);
}

bool XlsxWorkbook::readEntries(QuaZip &zip, XlsxReadContext &context)
{
    const QString tooManyEntries = QStringLiteral("the package has more than %1 entries").arg(kMaxEntries);
    // As the directory's end says. A zip64 count past int arrives cut (negative, or small): the walk below
    // counts what it walks.
    const int announced = zip.getEntriesCount();
    if (announced < 0 || announced > kMaxEntries)
        return context.failAtBound(tooManyEntries);
    int walked = 0;
    QString listedTwice;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (++walked > kMaxEntries)
            return context.failAtBound(tooManyEntries);
        const QString name = zip.getCurrentFileName();
        if (name.size() > XlsxParts::kMaxNameChars)
            return context.failAtBound(QStringLiteral("the package has an entry name of more than %1 characters")
                                           .arg(XlsxParts::kMaxNameChars));
        // Two entries of one name (part names are case-insensitive): a load would read one and a save rewrite
        // the other. Told once the whole directory is walked, so that a count past the bound is told first.
        const QString key = name.toLower();
        if (!m_entries.contains(key))
            m_entries.insert(key, name);
        else if (listedTwice.isEmpty())
            listedTwice = name;
    }
    if (zip.getZipError() != UNZ_OK)
        return context.fail(QStringLiteral("the zip directory is damaged"));
    if (!listedTwice.isEmpty())
        return context.fail(QStringLiteral("the package has two entries named %1").arg(listedTwice));
    return true;
}

bool XlsxWorkbook::readPart(QuaZip &zip, const QString &part, QByteArray *out, XlsxReadContext &context) const
{
    const QString entry = entryName(part);
    if (entry.isEmpty() || !zip.setCurrentFile(entry, QuaZip::csSensitive))
        return false;
    return readCurrentEntry(zip, kMaxPartBytes, out, context) && XlsxEncoding::toUtf8(out, entry, kMaxPartBytes, context);
}

bool XlsxWorkbook::readParts(QuaZip &zip, XlsxReadContext &context)
{
    QByteArray xml;
    QList<XlsxParts::Relationship> packageRels;
    // A package whose own relationships are missing or damaged still opens on the usual workbook part; one
    // whose relationships go past a bound does not.
    if (readPart(zip, XlsxParts::relationshipsPartOf(QString()), &xml, context))
        XlsxParts::readRelationships(xml, &packageRels, context);
    if (!context.forgive())
        return false;
    QString workbookPart;
    if (const auto *office = XlsxParts::findByType(packageRels, QStringLiteral("officeDocument")))
        workbookPart = XlsxParts::resolveTarget(QString(), office->target);
    if (workbookPart.isEmpty() || entryName(workbookPart).isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    // A part that is there but cannot be read has given its own reason, which the context keeps.
    if (!readPart(zip, workbookPart, &xml, context))
        return context.fail(QStringLiteral("no workbook part"));
    QList<XlsxParts::SheetEntry> sheets;
    int activeTab = 0;
    if (!XlsxParts::readWorkbook(xml, &sheets, &activeTab, context))
        return false;
    if (sheets.isEmpty())
        return context.fail(QStringLiteral("the workbook has no sheet"));
    const XlsxParts::SheetEntry &active = sheets.value(activeTab >= 0 && activeTab < sheets.size() ? activeTab : 0);
    m_sheetName = active.name;
    m_sheetId = active.sheetId;

    m_workbookRelsPart = XlsxParts::relationshipsPartOf(workbookPart);
    QList<XlsxParts::Relationship> workbookRels;
    if (!readPart(zip, m_workbookRelsPart, &xml, context))
        return context.fail(QStringLiteral("the workbook part has no relationships"));
    if (!XlsxParts::readRelationships(xml, &workbookRels, context))
        return false;
    const auto *sheetRel = XlsxParts::findById(workbookRels, active.relationshipId);
    if (!sheetRel || !sheetRel->type.endsWith(QLatin1String("/worksheet")))
        return context.fail(QStringLiteral("the active sheet \"%1\" is not a worksheet").arg(active.name));
    m_sheetPart = XlsxParts::resolveTarget(workbookPart, sheetRel->target);
    if (!readPart(zip, m_sheetPart, &xml, context))
        return context.fail(QStringLiteral("the active sheet's part %1 is missing").arg(m_sheetPart));
    if (!XlsxSheetReader::read(&m_sheet, xml, context))
        return false;
    xml.clear();

    if (const auto *strings = XlsxParts::findByType(workbookRels, QStringLiteral("sharedStrings"))) {
        if (!readPart(zip, XlsxParts::resolveTarget(workbookPart, strings->target), &xml, context))
            return context.fail(QStringLiteral("the shared strings are missing"));
        if (!XlsxParts::readSharedStrings(xml, &m_sharedStrings, context))
            return false;
    }
    if (const auto *styles = XlsxParts::findByType(workbookRels, QStringLiteral("styles"))) {
        if (!readPart(zip, XlsxParts::resolveTarget(workbookPart, styles->target), &xml, context))
            return context.fail(QStringLiteral("the styles are missing"));
        if (!m_styles.read(xml, context))
            return false;
    }
    if (const auto *chain = XlsxParts::findByType(workbookRels, QStringLiteral("calcChain"))) {
        m_calcChainPart = XlsxParts::resolveTarget(workbookPart, chain->target);
        m_calcChainRelationshipId = chain->id;
    }
    // The properties only describe the document; a package without them, or with unreadable ones, still
    // opens, but not one past a bound.
    for (const QString &type : {QStringLiteral("core-properties"), QStringLiteral("extended-properties")}) {
        const auto *props = XlsxParts::findByType(packageRels, type);
        if (!props)
            continue;
        if (readPart(zip, XlsxParts::resolveTarget(QString(), props->target), &xml, context)) {
            if (!XlsxParts::readPropertyNames(xml, &m_propertyNames, context))
                return false;
        } else if (!context.forgive()) {
            return false;
        }
    }
    return true;
}

QString XlsxWorkbook::cellText(int row, int column) const
{
    return m_sheet.cellText(row, column, m_sharedStrings);
}

QColor XlsxWorkbook::fontColor(int row, int column) const
{
    const XlsxSheet::Cell *cell = m_sheet.cellAt(row, column);
    return cell ? m_styles.fontColor(cell->style) : QColor();
}

bool XlsxWorkbook::writeNumber(int row, int column, double value)
{
    return m_loaded && m_sheet.setNumber(row, column, value);
}

bool XlsxWorkbook::saveAs(const QString &path)
{
    QByteArray bytes;
    if (!exported(&bytes))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("%1: %2").arg(path, file.errorString());
        m_failure = Failure::File;
        return false;
    }
    // The flush is asked for itself: commit() puts a file in place even when its last buffered bytes could
    // not be written (a full disk), which would leave a cut workbook under the user's name.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        m_error = QStringLiteral("%1: %2").arg(path, file.errorString());
        m_failure = Failure::File;
        file.cancelWriting();
        return false;
    }
    return true;
}

bool XlsxWorkbook::saveAs(QIODevice *device)
{
    QByteArray bytes;
    if (!exported(&bytes))
        return false;
    if (!device || (!device->isOpen() && !device->open(QIODevice::WriteOnly)) || device->write(bytes) != bytes.size()) {
        m_error = QStringLiteral("the new workbook could not be written completely");
        m_failure = Failure::File;
        return false;
    }
    return true;
}

bool XlsxWorkbook::exported(QByteArray *out)
{
    if (!m_loaded) {
        m_error = QStringLiteral("no workbook is loaded");
        m_failure = Failure::Content;
        return false;
    }
    // The save reads a few parts again, on what the load left of the stream reader's share.
    XlsxReadContext context = m_context;
    if (!buildPackage(out, context) || !readsBack(*out, context)) {
        m_error = context.errorString();
        m_failure = failureOf(context);
        return false;
    }
    return true;
}

// The saved workbook must load as this one did, with every written value in its place: whatever the package
// held, a save that reports success leaves no workbook that the next load refuses.
bool XlsxWorkbook::readsBack(const QByteArray &saved, XlsxReadContext &context) const
{
    QBuffer buffer;
    buffer.setData(saved);
    XlsxWorkbook again;
    if (!again.load(&buffer)) {
        const QString why = QStringLiteral("the new workbook would not load again: %1").arg(again.errorString());
        return again.failure() == Failure::Bound ? context.failAtBound(why) : context.fail(why);
    }
    const QMap<qint64, double> &writes = m_sheet.writes();
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        const int row = int(it.key() / XlsxSheet::kMaxColumn) + 1;
        const int column = int(it.key() % XlsxSheet::kMaxColumn) + 1;
        if (again.cellText(row, column) != XlsxSheet::numberText(*it))
            return context.fail(QStringLiteral("the new workbook does not hold the value written into %1")
                                    .arg(XlsxSheet::cellReference(row, column)));
    }
    return true;
}

bool XlsxWorkbook::buildPackage(QByteArray *out, XlsxReadContext &context) const
{
    QByteArray package = m_package;  // shared, not copied: the reading below moves the buffer, not the bytes
    QBuffer sourceBuffer(&package);
    QuaZip source(&sourceBuffer);
    if (!source.open(QuaZip::mdUnzip))
        return context.fail(QStringLiteral("the workbook package cannot be read again"));
    const auto read = [&](const QString &part, QByteArray *xml) { return readPart(source, part, xml, context); };

    QHash<QString, QByteArray> replaced;  // entry name -> new content
    QSet<QString> dropped;
    if (m_sheet.hasWrites()) {
        // The sheet is read again from the package rather than kept since the load: it is most of the memory.
        QByteArray part;
        QStringList lostFormulas;
        if (read(m_sheetPart, &part))
            part = m_sheet.saved(part, &lostFormulas);
        if (part.isEmpty())
            return context.fail(QStringLiteral("the worksheet cannot be read again"));
        replaced.insert(entryName(m_sheetPart), part);
        QByteArray chain;
        if (!lostFormulas.isEmpty() && read(m_calcChainPart, &chain)) {
            bool empty = false;
            const QSet<QString> refs(lostFormulas.cbegin(), lostFormulas.cend());
            const QByteArray rest = XlsxParts::calcChainWithout(chain, m_sheetId, refs, &empty, context);
            if (context.failed())
                return false;
            if (!empty) {
                replaced.insert(entryName(m_calcChainPart), rest);
            } else {
                // An empty chain is not allowed: the part goes, with its relationship and content type.
                dropped.insert(entryName(m_calcChainPart));
                QByteArray xml;
                if (read(m_workbookRelsPart, &xml))
                    replaced.insert(entryName(m_workbookRelsPart),
                                    XlsxParts::withoutChildren(xml, QStringLiteral("Id"), m_calcChainRelationshipId,
                                                               Qt::CaseSensitive, context));
                const QString partName = QLatin1Char('/') + m_calcChainPart;
                if (read(QString::fromLatin1(kContentTypesPart), &xml))
                    replaced.insert(entryName(QString::fromLatin1(kContentTypesPart)),
                                    XlsxParts::withoutChildren(xml, QStringLiteral("PartName"), partName,
                                                               Qt::CaseInsensitive, context));
            }
        }
        // A part that could not be read again, or whose rewrite stopped at a bound.
        if (context.failed())
            return false;
    }

    QBuffer targetBuffer(out);
    QuaZip target(&targetBuffer);
    if (!target.open(QuaZip::mdCreate))
        return context.fail(QStringLiteral("the new workbook cannot be written"));
    bool ok = true;
    for (bool more = source.goToFirstFile(); ok && more; more = source.goToNextFile()) {
        const QString name = source.getCurrentFileName();
        if (dropped.contains(name))
            continue;
        QuaZipFileInfo64 info;
        ok = source.getCurrentFileInfo(&info);
        QuaZipNewInfo newInfo(info);
        QuaZipFile entry(&target);
        const auto found = replaced.constFind(name);
        if (found != replaced.cend()) {
            newInfo.uncompressedSize = ulong(found->size());
            ok = ok && entry.open(QIODevice::WriteOnly, newInfo, nullptr, 0, Z_DEFLATED, kSheetLevel);
            ok = ok && entry.write(*found) == found->size();
        } else {
            // Copied as stored: the compressed bytes, their CRC and sizes, untouched.
            QuaZipFile in(&source);
            int method = 0;
            int level = 0;
            ok = ok && in.open(QIODevice::ReadOnly, &method, &level, true);
            const QByteArray raw = ok ? in.readAll() : QByteArray();
            in.close();
            newInfo.uncompressedSize = ulong(info.uncompressedSize);
            ok = ok && entry.open(QIODevice::WriteOnly, newInfo, nullptr, info.crc, method, level, true);
            ok = ok && entry.write(raw) == raw.size();
        }
        entry.close();
        ok = ok && entry.getZipError() == UNZ_OK;
    }
    ok = ok && source.getZipError() == UNZ_OK;
    target.close();
    ok = ok && target.getZipError() == 0;
    return ok || context.fail(QStringLiteral("the new workbook could not be written completely"));
}
