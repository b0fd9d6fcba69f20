// Load and export figures of the parameter workbook on a large template (50,000 rows × 8 columns by
// default), next to openpyxl's read-only load of the same file. Prints figures; asserts nothing.
//
//   bench_workbook [--rows N] [--rare] [--no-openpyxl] [--dir PATH]
//
// With --rare, one unit holds a C1 control (U+0085, as it is) and one value is the largest double: texts and
// numbers the strict scanner once left to the slow reader.
//
// The workbook is made by a second run of this program (--make PATH ROWS), so that the memory figures of
// this run hold the load alone.
#include "BenchStatus.h"
#include "FileReveal.h"
#include "ParaRows.h"
#include "ParaTemplate.h"
#include "UserParaTbl.h"
#include "XlsxWorkbook.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdio>
#include <limits>

namespace {

// Entity-escapes only the XML-special characters (&, <, >, ") before UTF-8 encoding, so a C1
// control such as U+0085 reaches the shared-strings part unchanged.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A template workbook: a heading row, rows - 190 user parameters, then the four fixed sections; every
// eleventh name in red. Strings are shared, as Excel writes them.
QByteArray makeWorkbook(int rows, bool rare, qint64 *sheetBytes)
{
    // Distinct texts in order of first use; a text's position here is the number a t="s" cell
    // stores, and stringIndex maps text back to that position.
    QStringList strings;
    QHash<QString, int> stringIndex;
    // Returns the existing index for a text seen before, so "rpm", written on every row, is stored
    // once and every row's B cell points at the same entry.
    const auto shared = [&](const QString &text) {
        auto it = stringIndex.constFind(text);
        if (it != stringIndex.cend())
            return *it;
        stringIndex.insert(text, int(strings.size()));
        strings.append(text);
        return int(strings.size()) - 1;
    };
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\""
                       "http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // Writes a cell reference such as "A2". Style 1 selects the second cellXfs entry of
    // styles.xml, the red font; -1 leaves out the s attribute, so the cell takes style 0.
    const auto stringCell = [&](const char *column, int row, const QString &text, int style = -1) {
        sheet += "<c r=\"" + QByteArray(column) + QByteArray::number(row) + "\"";
        if (style >= 0)
            sheet += " s=\"" + QByteArray::number(style) + "\"";
        sheet += " t=\"s\"><v>" + QByteArray::number(shared(text)) + "</v></c>";
    };
    // Seventeen significant digits round-trip any double, so the largest double is written in full
    // and reads back as the same value.
    const auto numberCell = [&](const char *column, int row, double value) {
        sheet += "<c r=\"" + QByteArray(column) + QByteArray::number(row) + "\"><v>"
                 + QByteArray::number(value, 'g', 17) + "</v></c>";
    };
    // Rows after the user block belong to the four fixed sections, whose sizes in sigSizes add up
    // to 190.
    const int user = rows - ParaSectionSizes::kFixedRows;
    const char *const sigNames[] = {"In", "Out", "Err", "Fac"};
    const int sigSizes[] = {32, 110, 32, 16};
    // Row 1 is the heading, and rows 2 to rows+1 hold data, so k = r - 2 runs from 0 to rows - 1.
    for (int r = 1; r <= rows + 1; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        if (r == 1) {
            // Each literal's first byte is the column letter and the rest is the heading: "B单位"
            // gives column "B" and text "单位".
            for (const char *heading : {"A名称", "B单位", "C值", "D下限", "E上限", "F备注", "G格式", "H描述"})
                stringCell(QByteArray(heading, 1).constData(), 1, QString::fromUtf8(heading + 1));
        } else {
            QString name;
            const int k = r - 2;
            if (k < user) {
                name = QStringLiteral("参数%1").arg(k + 1);
            } else {
                // Walks the section sizes to find a fixed row's section. For k = user + 150: 150 ≥
                // 32 leaves 118 in section 1, 118 < 110 fails, so it leaves 8 in section 2, giving
                // "Err9".
                int at = k - user;
                int section = 0;
                while (at >= sigSizes[section]) {
                    at -= sigSizes[section];
                    ++section;
                }
                name = QStringLiteral("%1%2").arg(QLatin1String(sigNames[section])).arg(at + 1);
            }
            // Only user rows with k % 11 == 3 (k = 3, 14, 25, …) get the red style.
            stringCell("A", r, name, k % 11 == 3 && k < user ? 1 : -1);
            // The rare texts sit at rows 100 and 200, so a sheet shorter than 200 rows holds the
            // control character but not the largest double.
            stringCell("B", r, rare && r == 100 ? QStringLiteral("rpm\u0085") : QStringLiteral("rpm"));
            // Values repeat every 400 rows, from 0 to 99.75 in steps of 0.25; k = 401 gives 0.25.
            numberCell("C", r, rare && r == 200 ? std::numeric_limits<double>::max() : (k % 400) * 0.25);
            numberCell("D", r, -1000);
            numberCell("E", r, 1000);
            stringCell("F", r, QStringLiteral("备注%1").arg(k % 100));
            stringCell("G", r, QStringLiteral("IQ%1").arg(k % 16));
            stringCell("H", r, QStringLiteral("说明文字 %1").arg(k + 1));
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    *sheetBytes = sheet.size();

    // uniqueCount is the number of distinct texts, taken after the sheet is complete, so every
    // index used by a cell is already in strings.
    QByteArray sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"http://schemas."
                     "openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"" + QByteArray::number(strings.size())
                     + "\">";
    for (const QString &s : strings)
        sst += "<si><t>" + escaped(s) + "</t></si>";
    sst += "</sst>";
    const QByteArray ns = "http://schemas.openxmlformats.org/";
    // The relationship ids are fixed here: rId1 is the worksheet, rId2 the styles and rId3 the
    // shared strings. Each content type listed in [Content_Types].xml matches a part in this list.
    const QList<QPair<QString, QByteArray>> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns + "package/2006/content-types\"><Default "
         "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
         "Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\""
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/"
         "worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
         "worksheet+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd."
         "openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/><Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" "
         "xmlns:r=\"" + ns + "officeDocument/2006/relationships\"><sheets><sheet name=\"参数表\" sheetId=\"1\" "
         "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + ns + "officeDocument/2006/"
         "relationships/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + ns + "officeDocument/"
         "2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/styles.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><fonts "
         "count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><color rgb=\"FFFF0000\"/><sz "
         "val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/>"
         "</fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
         "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
         "applyFont=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
         "</cellStyles></styleSheet>"},
        {"xl/sharedStrings.xml", sst},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // The package is built in memory. Each part is deflated at level 6, and the caller writes the
    // resulting bytes to disk in one call.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first), nullptr, 0, Z_DEFLATED, 6);
        file.write(part.second);
        file.close();
    }
    zip.close();
    return bytes;
}

// Rows per second. A 0 ms timing counts as 1 ms, so 50,000 rows give 50,000,000 rows/s rather than
// a division by zero.
double rate(int rows, qint64 ms)
{
    return ms > 0 ? rows * 1000.0 / double(ms) : double(rows) * 1000.0;
}

// openpyxl's read-only load of the same file, every cell's value taken: milliseconds, or -1.
qint64 openpyxlMs(const QString &path)
{
    // The script prints the milliseconds and the cell count; only the first number is read back.
    const QString script = QStringLiteral(
        "import sys, time, openpyxl\n"
        "t = time.perf_counter()\n"
        "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "n = sum(len(row) for row in wb.active.iter_rows(values_only=True))\n"
        "print(int((time.perf_counter() - t) * 1000), n)\n");
    QProcess python;
    // A missing interpreter, a missing openpyxl (non-zero exit) or a run over ten minutes all
    // yield -1.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return -1;
    return python.readAllStandardOutput().trimmed().split(' ').first().toLongLong();
}

// Discards every message; installed around the template loader below.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rows = 50000;
    bool withOpenpyxl = true;
    bool rare = false;
    QString dirPath;
    const QStringList args = app.arguments();
    // Unknown arguments are ignored. A flag that needs a value but comes last is ignored too, and
    // a non-numeric --rows becomes 0.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rows") && i + 1 < args.size())
            rows = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--rare"))
            rare = true;
        else if (args.at(i) == QLatin1String("--no-openpyxl"))
            withOpenpyxl = false;
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            dirPath = args.at(++i);
    }
    // Runs before the --make branch, so the maker run also passes it. That run is normally started
    // without --rows, so it checks the default of 50000, not its own ROWS.
    if (rows <= ParaSectionSizes::kFixedRows) {
        std::fprintf(stderr, "--rows must be above %d\n", ParaSectionSizes::kFixedRows);
        return 2;
    }
    // The maker run: --make must be the first argument, with the path and row count right after
    // it. It prints the unpacked sheet size on stdout, which the parent reads.
    if (args.size() >= 4 && args.at(1) == QLatin1String("--make")) {
        qint64 sheetBytes = 0;
        QFile file(args.at(2));
        if (!file.open(QIODevice::WriteOnly) || file.write(makeWorkbook(args.at(3).toInt(), rare, &sheetBytes)) < 0)
            return 1;
        std::printf("%lld\n", sheetBytes);
        return 0;
    }
    // The temporary folder and the workbooks in it are removed at exit; with --dir, the files stay
    // in the given folder.
    QTemporaryDir dir;
    const QString folder = dirPath.isEmpty() ? dir.path() : dirPath;
    const QString path = folder + QStringLiteral("/bench.xlsx");
    QProcess maker;
    QStringList makeArgs{QStringLiteral("--make"), path, QString::number(rows)};
    if (rare)
        makeArgs << QStringLiteral("--rare");
    // Runs this same executable, so the memory used to build the workbook never appears in this
    // process's figures.
    maker.start(app.applicationFilePath(), makeArgs);
    if (!maker.waitForFinished(600000) || maker.exitCode() != 0) {
        std::fprintf(stderr, "the workbook could not be made\n");
        return 1;
    }
    // A malformed or empty line from the maker reads as 0 bytes.
    const qint64 sheetBytes = maker.readAllStandardOutput().trimmed().toLongLong();
    std::printf("workbook: %d rows x 8 columns%s, %lld bytes, sheet %lld bytes unpacked\n", rows,
                rare ? " (a C1 control and the largest double)" : "", QFile(path).size(), sheetBytes);

    // The layer alone: open, and every cell of every row as text.
    const qint64 rssBefore = statusKb("VmRSS:");
    // The timing covers both the load and reading all 8 columns of every row, heading row
    // included.
    QElapsedTimer clock;
    clock.start();
    XlsxWorkbook workbook;
    if (!workbook.load(path)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(workbook.errorString()));
        return 1;
    }
    qint64 chars = 0;
    for (int r = 1; r <= rows + 1; ++r) {
        for (int c = 1; c <= 8; ++c)
            chars += workbook.cellText(r, c).size();
    }
    const qint64 loadMs = clock.elapsed();
    const qint64 rssLoaded = statusKb("VmRSS:");
    // VmHWM is the peak resident size since the process started, so the peak figure is measured
    // from rssBefore, not from zero.
    const qint64 peak = statusKb("VmHWM:");
    std::printf("layer load + every cell:   %6lld ms  %10.0f rows/s  (%lld characters)\n", loadMs, rate(rows, loadMs),
                chars);
    // The last two figures are bytes of RSS per byte of unpacked sheet: 40,960 KiB held for a
    // 20,971,520-byte sheet prints 2.0.
    std::printf("memory: %lld KiB held by the loaded workbook, peak %lld KiB above the start; %.1f and %.1f times the "
                "unpacked sheet\n",
                rssLoaded - rssBefore, peak - rssBefore, (rssLoaded - rssBefore) * 1024.0 / sheetBytes,
                (peak - rssBefore) * 1024.0 / sheetBytes);

    // The template loader, as the parameter page runs it (its per-row log lines go nowhere here).
    qInstallMessageHandler(quiet);
    // The handler returns true without opening anything.
    FileReveal::setHandler([](const QString &) { return true; });  // no file manager for a benchmark
    UserParaTbl table;
    clock.restart();
    // A fresh load of the same path through the parameter table. The user-row count is printed
    // from paraSectionSizes after this call.
    const bool loaded = table.openParaFileName(path);
    const qint64 tableMs = clock.elapsed();
    std::printf("openParaFileName:          %6lld ms  %10.0f rows/s  (%s, %d user rows)\n", tableMs,
                rate(rows, tableMs), loaded ? "loaded" : "FAILED", paraSectionSizes.user);

    // The export: the value column of every row written, then saved beside the source.
    clock.restart();
    // Writes into the workbook already loaded above, so the export time covers no load.
    ParaTemplate::writeValues(workbook);
    const bool saved = workbook.saveAs(folder + QStringLiteral("/bench_export.xlsx"));
    const qint64 exportMs = clock.elapsed();
    std::printf("export (write + save):     %6lld ms  %10.0f rows/s  (%s)\n", exportMs, rate(rows, exportMs),
                saved ? "saved" : "FAILED");
    clock.restart();
    // saveToFile is given the source path itself; the openpyxl run below reads whatever is at that
    // path afterwards.
    const bool savedAll = table.saveToFile(path);
    const qint64 saveToFileMs = clock.elapsed();
    std::printf("saveToFile (open + export): %5lld ms  %10.0f rows/s  (%s)\n", saveToFileMs, rate(rows, saveToFileMs),
                savedAll ? "saved" : "FAILED");

    if (withOpenpyxl) {
        const qint64 ms = openpyxlMs(path);
        if (ms < 0) {
            std::printf("openpyxl read-only load: not run\n");
        } else {
            std::printf("openpyxl read-only load:   %6lld ms  %10.0f rows/s\n", ms, rate(rows, ms));
            // Each ratio divides by at least 1 ms, as rate does.
            std::printf("ratio: layer load %.1f times faster, openParaFileName %.1f times faster\n",
                        double(ms) / qMax<qint64>(loadMs, 1), double(ms) / qMax<qint64>(tableMs, 1));
        }
    }
    // Restores Qt's default handler.
    qInstallMessageHandler(nullptr);
    // Failure if any of the load, the export or saveToFile failed; the openpyxl result does not
    // affect the exit code.
    return loaded && saved && savedAll ? 0 : 1;
}
