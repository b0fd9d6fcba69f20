#pragma once

#include "XlsxReadContext.h"
#include "XlsxSheet.h"
#include "XlsxStyles.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;
class QuaZip;

// A workbook (.xlsx) as the parameter tables use it: the active sheet's cells as text, the font colour of a
// cell's format, numeric writes that keep each cell's format, and save-as to a new file. A save copies every
// part of the package unchanged, byte for byte, except the active sheet, in which only the written cells are
// rewritten (a written cell that held a formula loses it, and its calculation-chain entry with it), and it
// reports success only for a workbook that loads again with every written value in its place.
//
// A part in another encoding than UTF-8 is read converted to UTF-8 (XlsxEncoding); a rewritten part is saved
// in UTF-8.
class XlsxWorkbook
{
public:
    // Far above any parameter template (a few hundred kilobytes; 50,000 rows make a sheet of 14 MB), and low
    // enough that a load stays well under a gigabyte whatever the file (about 550 MB at the worst): the
    // package is held whole, and a part costs a few times its unpacked size while it is read (its texts are
    // kept, the shared strings in UTF-16), within the cell and string counts XlsxSheet and XlsxParts allow.
    static constexpr qint64 kMaxPackageBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxPartBytes = 64LL * 1024 * 1024;  // unpacked, and in UTF-8
    // A workbook has a few dozen entries (a few for each sheet); walking the directory costs time for each.
    static constexpr int kMaxEntries = 16384;

    // What kind of failure the last load or save met: the file itself (missing, not a regular file, not
    // readable or writable), what it holds (not a workbook, or a damaged one), or a bound of the reading.
    enum class Failure : quint8 { None, File, Content, Bound };

    XlsxWorkbook() = default;

    // False for a missing or unreadable file, a file that is not a zip package, a package that lists an entry
    // twice, and a package without a workbook part whose active sheet reads as a worksheet; errorString() says
    // which.
    bool load(const QString &path);
    bool load(QIODevice *device);
    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_error; }
    Failure failure() const { return m_failure; }

    // Names of the document properties the package sets (core, then extended); empty when it sets none.
    QStringList documentPropertyNames() const { return m_propertyNames; }
    QString activeSheetName() const { return m_sheetName; }
    int lastRow() const { return m_sheet.lastRow(); }

    // Rows and columns count from 1; a cell that is not there reads as an empty text.
    QString cellText(int row, int column) const;
    // Valid only when the cell's format names its font colour as an ARGB value or by its index in the palette.
    QColor fontColor(int row, int column) const;

    // False for a value that is not finite or a place outside the sheet.
    bool writeNumber(int row, int column, double value);

    bool saveAs(const QString &path);
    bool saveAs(QIODevice *device);

private:
    bool fail(Failure failure, const QString &why);
    // The kind of the failure the context keeps.
    static Failure failureOf(const XlsxReadContext &context);
    QString entryName(const QString &partName) const;
    bool readPackage(QIODevice *device, XlsxReadContext &context);
    bool readEntries(QuaZip &zip, XlsxReadContext &context);
    bool readParts(QuaZip &zip, XlsxReadContext &context);
    // False without a failure when the package has no such part.
    bool readPart(QuaZip &zip, const QString &part, QByteArray *out, XlsxReadContext &context) const;
    bool exported(QByteArray *out);
    bool buildPackage(QByteArray *out, XlsxReadContext &context) const;
    bool readsBack(const QByteArray &saved, XlsxReadContext &context) const;

    bool m_loaded = false;
    QString m_error;
    Failure m_failure = Failure::None;
    QByteArray m_package;             // the file as read; a save copies its entries from here
    QHash<QString, QString> m_entries;  // lower-case part name -> entry name in the zip
    QStringList m_propertyNames;
    QString m_sheetName;
    int m_sheetId = 0;
    QString m_sheetPart;
    QString m_workbookRelsPart;
    QString m_calcChainPart;
    QString m_calcChainRelationshipId;
    QStringList m_sharedStrings;
    XlsxStyles m_styles;
    XlsxSheet m_sheet;
    XlsxReadContext m_context;  // what the load left, for the save
};
