// The workbook reader on packages from outside. The first byte chooses the input's form: a zip package as
// it is, or worksheet, shared strings, styles and workbook XML (split at 0xFE bytes) packed into a package
// here, so that the XML readers are reached more often than through random zip bytes. A package that loads
// must read without fault; a save after a few writes may be refused, but one that reports success must have
// written a workbook that loads again and reads the written values. With bit 1 of the first byte the
// worksheet, shared-strings, styles and calculation-chain XML go straight to both of their readers, the strict scanner and the
// stream reader, which must agree on every outcome; with bit 2 as well, the first two pieces are the content
// of <sheetData> and <sst>, so that more inputs are well-formed and reach the cells.
#include "XlsxParts.h"
#include "XlsxReadContext.h"
#include "XlsxSheetDiff.h"
#include "XlsxStyles.h"
#include "XlsxWorkbook.h"

#include <QBuffer>
#include <QList>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdint>
#include <cstdlib>

namespace {

const char kTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/><Relationship Id=\"r2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
    "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
const char kWorkbook[] =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas."
    "openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"s1\"/>"
    "</sheets></workbook>";
const char kWorkbookRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"s1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"s2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"s3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"s4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
    "Target=\"calcChain.xml\"/></Relationships>";

QByteArray packed(const QByteArray &input)
{
    const QList<QByteArray> pieces = input.split('\xFE');
    const auto piece = [&](int i, const char *fallback) {
        return i < pieces.size() ? pieces.at(i) : QByteArray(fallback);
    };
    const QList<QPair<QString, QByteArray>> parts{
        {"[Content_Types].xml", kTypes},
        {"_rels/.rels", kRels},
        {"xl/workbook.xml", piece(4, kWorkbook)},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/sheet1.xml", piece(0, "")},
        {"xl/sharedStrings.xml", piece(1, "<sst/>")},
        {"xl/styles.xml", piece(2, "<styleSheet/>")},
        {"xl/calcChain.xml", piece(3, "<calcChain/>")},
        {"docProps/core.xml", piece(5, "<coreProperties/>")},
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        std::abort();
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first), nullptr, 0, 0);  // stored: fast
        file.write(part.second);
        file.close();
    }
    zip.close();
    return bytes;
}

void compareReaders(const QByteArray &input, bool asContent)
{
    const QList<QByteArray> pieces = input.split('\xFE');
    const QByteArray ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray sheet = asContent ? "<worksheet xmlns=\"" + ns + "\"><sheetData>" + pieces.at(0) + "</sheetData></worksheet>"
                                       : pieces.at(0);
    if (!XlsxSheetDiff::between(XlsxSheetDiff::read(sheet), XlsxSheetDiff::read(sheet, true), sheet).isEmpty())
        std::abort();
    const QByteArray strings = asContent ? "<sst xmlns=\"" + ns + "\">" + pieces.value(1) + "</sst>" : pieces.value(1);
    QStringList viaScanner;
    QStringList streamedStrings;
    XlsxReadContext viaScannerContext;
    XlsxReadContext streamedContext;
    const bool ok = XlsxParts::readSharedStrings(strings, &viaScanner, viaScannerContext);
    if (XlsxParts::readSharedStrings(strings, &streamedStrings, streamedContext, false) != ok
        || viaScannerContext.errorString() != streamedContext.errorString() || (ok && viaScanner != streamedStrings))
        std::abort();
    const QByteArray styles = pieces.value(2);
    XlsxStyles scannedStyles;
    XlsxStyles streamedStyles;
    XlsxReadContext scannedStylesContext;
    XlsxReadContext streamedStylesContext;
    const bool stylesRead = scannedStyles.read(styles, scannedStylesContext);
    if (streamedStyles.read(styles, streamedStylesContext, false) != stylesRead
        || scannedStylesContext.errorString() != streamedStylesContext.errorString()
        || !(scannedStyles == streamedStyles))
        std::abort();
    const QSet<QString> written{QStringLiteral("A1"), QStringLiteral("C3")};
    if (!XlsxSheetDiff::betweenChains(pieces.value(3), 1, written).isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 2) {
        compareReaders(rest, data[0] & 4);
        return 0;
    }
    QByteArray package = (data[0] & 1) ? packed(rest) : rest;
    QBuffer in(&package);
    XlsxWorkbook workbook;
    if (!workbook.load(&in))
        return 0;
    workbook.documentPropertyNames();
    const int lastRow = qMin(workbook.lastRow(), 300);
    for (int row = 0; row <= lastRow + 1; ++row) {
        for (int column = 0; column <= 10; ++column) {
            workbook.cellText(row, column);
            workbook.fontColor(row, column);
        }
    }
    const int written[][2] = {{1, 1}, {2, 3}, {lastRow + 2, 3}, {lastRow > 3 ? lastRow / 2 : 1, 2}};
    for (const auto &cell : written)
        workbook.writeNumber(cell[0], cell[1], cell[0] * 10.5 + cell[1]);
    QByteArray saved;
    QBuffer out(&saved);
    if (!workbook.saveAs(&out))
        return 0;
    QBuffer again(&saved);
    XlsxWorkbook reloaded;
    if (!reloaded.load(&again))
        std::abort();
    for (const auto &cell : written) {
        if (reloaded.cellText(cell[0], cell[1]) != XlsxSheet::numberText(cell[0] * 10.5 + cell[1]))
            std::abort();
    }
    return 0;
}
