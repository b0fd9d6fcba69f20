// The workbook reader on small packages that unpack to far more than it may keep: empty cells, repeated row
// elements and empty shared strings by the million, parts over the size limit, and every part around the sheet
// made far larger or deeper than a real one. Each is refused with its own text (by the strict scanner and the
// stream reader alike, where both read the part), within a gigabyte and three seconds of the thread's time.
// A save that rewrites a huge calculation chain stays within the gigabyte and six seconds.
#include "BenchStatus.h"
#include "DebugLines.h"
#include "ParaLists.h"
#include "PeerProcess.h"
#include "ThreadCpuClock.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"
#include "XlsxParts.h"
#include "XlsxReadContext.h"
#include "XlsxSheet.h"
#include "XlsxSheetDiff.h"
#include "XlsxWorkbook.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed memory aside (256 MB by default) to catch late uses; in the memory figure of a
// load that would stand for the load's own.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace {

constexpr long kMemoryBoundKb = 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer makes the reading several times slower; the bound only has to tell seconds from minutes.
constexpr qint64 kTimeBoundNs = 15'000'000'000;
constexpr qint64 kSaveTimeBoundNs = 15'000'000'000;
#else
constexpr qint64 kTimeBoundNs = 3'000'000'000;
// A save that rewrites a calculation chain of 64 MB takes the thread 1.4 s, and up to 1.7 s on a busy machine;
// the bound leaves three times that and still tells seconds from the minutes a slow rewrite would take.
constexpr qint64 kSaveTimeBoundNs = 6'000'000'000;
#endif

// One part of a whole package made large (bulk_workbook.py KIND:COUNT[+KIND:COUNT]), far past a bound of the
// reader, and the text it is refused with. Before these bounds the same packages took up to 20 s, or 1.5 GB
// and more (the document type's entities ran out of 3 GB).
struct Hostile
{
    const char *name;
    const char *bulk;  // bulk_workbook.py KIND:COUNT
    const char *error;
};
const Hostile kHostile[] = {
    {"elements nested in the sheet", "nested-sheet:9000000", "worksheet: elements nested more than 256 deep (line 1)"},
    {"elements nested in the shared strings", "nested-strings:9000000",
     "shared strings: elements nested more than 256 deep (line 1)"},
    {"elements nested in the styles", "nested-styles:9000000", "styles: elements nested more than 256 deep (line 1)"},
    {"document properties", "properties:16000000", "document properties: more than 256 properties"},
    {"the workbook's relationships", "relationships:4400000", "relationships: more than 16384 relationships"},
    {"the package's relationships", "package-relationships:4400000", "relationships: more than 16384 relationships"},
    {"sheets", "sheets:8000000", "workbook: more than 4096 sheets"},
    {"fonts", "fonts:9000000", "styles: more than 65536 fonts"},
    {"cell formats", "formats:4000000", "styles: more than 65536 cell formats"},
    {"palette colours", "colours:2500000", "styles: more than 1024 palette colours"},
    {"zip entries", "entries:400000", "the package has more than 16384 entries"},
    {"one zip entry listed again and again, under a zip64 count that an int cuts", "same-entries:1100000",
     "the package has more than 16384 entries"},
    {"one long number", "number:64000000", "worksheet: cell A1 holds a number of more than 256 characters"},
    {"one long inline text", "text:64000000", "worksheet: cell A1 holds a text of more than 1048576 characters"},
    {"one long shared string", "string:64000000", "shared strings: a string of more than 1048576 characters"},
    {"one long sheet name", "name:100000", "workbook: a sheet name or identifier of more than 256 characters"},
    {"attributes of one element", "attributes:100000", "styles: an element with more than 64 attributes (line 1)"},
    {"namespaces in scope", "namespaces:8000", "styles: more than 64 namespace declarations in scope (line 1)"},
    {"entities of a document type", "entities:1000000",
     "shared strings: a document type declaration, which is not read (line 1)"},
    {"one part past the stream reader's share", "skipped-workbook:16000000",
     "workbook: more than 8388608 bytes for the XML stream reader (line 1)"},
    {"two parts past the stream reader's share together", "skipped-workbook:1500000+skipped-sheet:1500000",
     "worksheet: more than 8388608 bytes for the XML stream reader (line 1)"},
};

// Each bound reached exactly (the minimal package brings part of it: three relationships, a sheet, a font, a
// cell format, two properties, eight entries, two levels of the sheet, one of the strings, the styles' own
// namespace and attribute).
const QPair<const char *, const char *> kAtBounds[] = {
    {"elements nested in the sheet", "nested-sheet:254"},
    {"elements nested in the shared strings", "nested-strings:255"},
    {"document properties", "properties:254"},
    {"the workbook's relationships", "relationships:16381"},
    {"the package's relationships", "package-relationships:16381"},
    {"sheets", "sheets:4095"},
    {"fonts", "fonts:65535"},
    {"cell formats", "formats:65535"},
    {"palette colours", "colours:1024"},
    {"zip entries", "entries:16376"},
    {"one long number", "number:256"},
    {"one long inline text", "text:1048576"},
    {"one long shared string", "string:1048576"},
    {"one long sheet name", "name:256"},
    {"attributes of one element", "attributes:63"},
    {"namespaces in scope", "namespaces:63"},
    {"the stream reader's share", "stream-bytes:8388608"},
    // Not left to the stream reader's share: styles of 64 MB that a reader passes over.
    {"a styles part past the stream reader's share", "skipped:16000000"},
};

QString hostileFile(int i)
{
    return QStringLiteral("hostile-%1.xlsx").arg(i);
}

QString atBoundFile(int i)
{
    return QStringLiteral("at-bound-%1.xlsx").arg(i);
}

// How far the resident size rose above where it stood before `work`, at its highest. The mark starts again
// here, so that what an earlier case left behind (or a sanitizer holds in quarantine) does not count; where
// it cannot, the figure covers the whole run and can only be larger.
template <typename Work>
long peakGrowthKb(Work &&work)
{
    resetPeak();
    const long before = statusKb("VmRSS:");
    work();
    return statusKb("VmHWM:") - before;
}

// Packages written by data/bulk_workbook.py (Debian's python3 with zipfile, deflated, so each file is small).
bool makePackages(const QStringList &arguments, QString *output)
{
    const QString script = qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/bulk_workbook.py");
    return PeerProcess::run(PeerProcess::pythonPath(), QStringList{script} + arguments, 240000, output);
}

// The parameter page is told that the workbook went past a bound of the reading, with the file and the
// reason, and the log says the same.
void refusedByTheParameterPage(const QString &file, const QString &error)
{
    UserParaTbl table;
    QSignalSpy unreadable(&table, &UserParaTbl::paraFileUnreadable);
    DebugLines lines;
    QVERIFY(!table.openParaFileName(file));
    QCOMPARE(unreadable.count(), 1);
    const QString named = file + QStringLiteral(": ") + error;
    QCOMPARE(unreadable.first().at(0).toString(), QStringLiteral("工作簿超出读取上限(文件过大或内容过多)\n") + named);
    QVERIFY2(lines.contains(QStringLiteral("workbook not opened: \"%1\"").arg(named)), qPrintable(lines.lines().join('\n')));
}

} // namespace

class XlsxWorkbookBoundsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Past every bound by a wide margin, yet under the size limit of a part (64 MiB) where that is not
        // the bound tried; the limit rows pass it by a megabyte.
        const qsizetype cells = XlsxSheet::kMaxCells;
        const qsizetype strings = XlsxParts::kMaxSharedStrings;
        const qint64 limit = XlsxWorkbook::kMaxPartBytes;
        const QStringList packages{
            QStringLiteral("cells.xlsx=cells:%1").arg(7 * cells),                 // 59 MB, 7 times the cap
            QStringLiteral("prefixed-cells.xlsx=prefixed-cells:%1").arg(4 * cells),  // 50 MB
            QStringLiteral("rows.xlsx=rows:%1").arg(4 * XlsxSheet::kMaxRowElements),  // 50 MB
            QStringLiteral("strings.xlsx=strings:%1").arg(10 * strings),        // 52 MB
            QStringLiteral("prefixed-strings.xlsx=prefixed-strings:%1").arg(8 * strings),  // 59 MB
            QStringLiteral("big-sheet.xlsx=cells:%1").arg((limit + (1 << 20)) / 4),
            QStringLiteral("big-strings.xlsx=strings:%1").arg((limit + (1 << 20)) / 5),
        };
        QString output;
        QStringList arguments;
        for (const QString &package : packages)
            arguments << path(package);
        for (int i = 0; i < int(std::size(kHostile)); ++i)
            arguments << path(hostileFile(i)) + QLatin1Char('=') + QLatin1String(kHostile[i].bulk);
        for (int i = 0; i < int(std::size(kAtBounds)); ++i)
            arguments << path(atBoundFile(i)) + QLatin1Char('=') + QLatin1String(kAtBounds[i].second);
        arguments << path(QStringLiteral("chain.xlsx=chain:3900000"));  // 64 MB of entries
        arguments << path(QStringLiteral("long-names.xlsx=long-names:5000"));
        QVERIFY2(makePackages(arguments, &output), qPrintable(output));
        for (const QString &package : packages) {
            const QFileInfo made(path(package.section(QLatin1Char('='), 0, 0)));
            QVERIFY2(made.exists() && made.size() < 2 * 1024 * 1024, qPrintable(made.filePath()));
        }
    }

    void refusedWithItsOwnTextWithinTheMemoryBound_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        const QString cells = QStringLiteral("worksheet: more than %1 cells").arg(XlsxSheet::kMaxCells);
        const QString strings = QStringLiteral("shared strings: more than %1 strings").arg(XlsxParts::kMaxSharedStrings);
        const QString over = QStringLiteral("entry %1 unpacks to more than %2 bytes");
        QTest::newRow("empty cells, scanner") << "cells.xlsx" << cells;
        // A sheet the scanner leaves to the stream reader meets the stream reader's share before the cell count.
        QTest::newRow("empty cells, stream reader")
            << "prefixed-cells.xlsx" << "worksheet: more than 8388608 bytes for the XML stream reader (line 1)";
        QTest::newRow("one row number again and again")
            << "rows.xlsx" << QStringLiteral("worksheet: more than %1 rows").arg(XlsxSheet::kMaxRowElements);
        QTest::newRow("empty shared strings, scanner") << "strings.xlsx" << strings;
        QTest::newRow("empty shared strings, stream reader") << "prefixed-strings.xlsx" << strings;
        QTest::newRow("sheet over the size limit")
            << "big-sheet.xlsx" << over.arg(QStringLiteral("xl/worksheets/sheet1.xml")).arg(XlsxWorkbook::kMaxPartBytes);
        QTest::newRow("shared strings over the size limit")
            << "big-strings.xlsx" << over.arg(QStringLiteral("xl/sharedStrings.xml")).arg(XlsxWorkbook::kMaxPartBytes);
    }
    void refusedWithItsOwnTextWithinTheMemoryBound()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        XlsxWorkbook workbook;
        bool loaded = true;
        const long grownKb = peakGrowthKb([&] { loaded = workbook.load(path(file)); });
        QVERIFY(!loaded);
        QCOMPARE(workbook.errorString(), error);
        QVERIFY(!workbook.isLoaded());
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));

        refusedByTheParameterPage(path(file), error);
    }

    // The same parts read straight by each reader: the stream reader meets the bound where the scanner does.
    void bothReadersStopAtTheSameBound_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("cells") << "cells.xlsx" << true;
        QTest::newRow("rows") << "rows.xlsx" << true;
        QTest::newRow("shared strings") << "strings.xlsx" << false;
    }
    void bothReadersStopAtTheSameBound()
    {
        QFETCH(QString, file);
        QFETCH(bool, sheet);
        const QByteArray part = WorkbookFixtures::entry(
            path(file), sheet ? QStringLiteral("xl/worksheets/sheet1.xml") : QStringLiteral("xl/sharedStrings.xml"));
        QVERIFY(!part.isEmpty());
        if (sheet) {
            XlsxSheetDiff::Reading scanned;
            XlsxSheetDiff::Reading streamed;
            const long grownKb = peakGrowthKb([&] {
                scanned = XlsxSheetDiff::read(part);
                streamed = XlsxSheetDiff::read(part, true);
            });
            QVERIFY(!scanned.read && !streamed.read);
            QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
            QCOMPARE(scanned.by, XlsxSheetReader::By::Scanner);  // refused without a second reading
            QVERIFY(!scanned.error.isEmpty());
            QCOMPARE(streamed.error, scanned.error);
            QVERIFY(scanned.sheet.cells().isEmpty() && streamed.sheet.cells().isEmpty());
        } else {
            QStringList viaScanner;
            QStringList streamed;
            XlsxReadContext contextViaScanner;
            XlsxReadContext contextStreamed;
            QVERIFY(!XlsxParts::scanSharedStrings(part, &viaScanner));
            QVERIFY(viaScanner.isEmpty());
            bool scannerRead = true;
            bool streamRead = true;
            const long grownKb = peakGrowthKb([&] {
                scannerRead = XlsxParts::readSharedStrings(part, &viaScanner, contextViaScanner);
                streamRead = XlsxParts::readSharedStrings(part, &streamed, contextStreamed, false);
            });
            QVERIFY(!scannerRead && !streamRead);
            QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
            QVERIFY(!contextViaScanner.errorString().isEmpty());
            QCOMPARE(contextStreamed.errorString(), contextViaScanner.errorString());
        }
    }

    // Just under the bounds a sheet still reads: the bounds refuse only what lies past them.
    void aSheetAtTheCellBoundStillLoads()
    {
        const qsizetype cells = XlsxSheet::kMaxCells;
        QString output;
        QVERIFY2(makePackages({path(QStringLiteral("at-bound.xlsx=cells:%1").arg(cells))}, &output), qPrintable(output));
        XlsxWorkbook workbook;
        bool loaded = false;
        const long grownKb = peakGrowthKb([&] { loaded = workbook.load(path(QStringLiteral("at-bound.xlsx"))); });
        QVERIFY2(loaded, qPrintable(workbook.errorString()));
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
        QCOMPARE(workbook.lastRow(), int((cells + 15999) / 16000));
        QCOMPARE(workbook.cellText(1, 1), QString());

        // A value over a cell that is there saves; one more cell would take the sheet past the bound, so that
        // the saved workbook would not load again: that save is refused. (Before, it reported success.)
        const QString saved = path(QStringLiteral("at-bound-saved.xlsx"));
        QVERIFY(workbook.writeNumber(1, 1, 1.5));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));
        QVERIFY(workbook.writeNumber(workbook.lastRow() + 1, 1, 2.5));
        QVERIFY(!workbook.saveAs(path(QStringLiteral("past-bound-saved.xlsx"))));
        const QString refused = QStringLiteral("the new workbook would not load again: worksheet: more than %1 cells")
                                    .arg(cells);
        QCOMPARE(workbook.errorString(), refused);
        QCOMPARE(workbook.failure(), XlsxWorkbook::Failure::Bound);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("past-bound-saved.xlsx"))));

        // The parameter page's export of it: the value column of rows past the sheet's last row adds cells, so
        // the check refuses the copy at the bound, and the dialog says so, with the copy and the reason.
        ParaLists::fill(256);
        UserParaTbl table;
        QSignalSpy popup(&table, &UserParaTbl::msgDiagPopup);
        QVERIFY(!table.saveToFile(path(QStringLiteral("at-bound.xlsx"))));
        ParaLists::reset();
        QCOMPARE(popup.count(), 1);
        QCOMPARE(popup.first().at(0).toString(), QStringLiteral("Fail"));
        const QStringList lines = popup.first().at(1).toString().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("写文件失败!"), QStringLiteral("导出的工作簿复核时超出读取上限, 未保存")}));
        QVERIFY2(lines.at(2).startsWith(path(QStringLiteral("at-bound_"))) && lines.at(2).endsWith(QStringLiteral(".xlsx: ") + refused),
                 qPrintable(lines.at(2)));
    }

    // Every part around the sheet far past its bound: refused with its own text, also when the parameter page
    // opens it, within the memory and time bounds.
    void partsAroundTheSheetAreRefusedWithTheirOwnText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        for (int i = 0; i < int(std::size(kHostile)); ++i)
            QTest::newRow(kHostile[i].name) << hostileFile(i) << QString::fromLatin1(kHostile[i].error);
    }
    void partsAroundTheSheetAreRefusedWithTheirOwnText()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        XlsxWorkbook workbook;
        bool loaded = true;
        qint64 tookNs = 0;
        const long grownKb = peakGrowthKb([&] {
            const qint64 start = ThreadCpuClock::nowNs();
            loaded = workbook.load(path(file));
            tookNs = ThreadCpuClock::nowNs() - start;
        });
        QVERIFY(!loaded);
        QCOMPARE(workbook.errorString(), error);
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
        QVERIFY2(tookNs < kTimeBoundNs, qPrintable(QString::number(tookNs)));

        refusedByTheParameterPage(path(file), error);
    }

    // Exactly at each bound a workbook loads: the bounds refuse only what lies past them.
    void partsExactlyAtTheirBoundsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("a1");
        QTest::addColumn<int>("properties");
        for (int i = 0; i < int(std::size(kAtBounds)); ++i) {
            const QString bulk = QLatin1String(kAtBounds[i].second);
            QTest::newRow(kAtBounds[i].first)
                << atBoundFile(i)
                << (bulk.startsWith(QLatin1String("name:")) ? QString(256, QLatin1Char('a')) : QStringLiteral("S"))
                << (bulk.startsWith(QLatin1String("number:"))  ? QStringLiteral("1.1111111111111112e+255")
                    : bulk.startsWith(QLatin1String("text:")) ? QString(1 << 20, QLatin1Char('a'))
                                                               : QStringLiteral("Name"))
                << (bulk.startsWith(QLatin1String("properties:")) ? 256 : 2);
        }
    }
    void partsExactlyAtTheirBoundsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QString, sheetName);
        QFETCH(QString, a1);
        QFETCH(int, properties);
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(path(file)), qPrintable(workbook.errorString()));
        QCOMPARE(workbook.activeSheetName(), sheetName);
        QVERIFY(workbook.cellText(1, 1) == a1);  // not QCOMPARE: a megabyte of text in a failure message
        QCOMPARE(workbook.documentPropertyNames().size(), properties);
    }

    // A name of a megabyte, given to 5,000 rows: the rows keep it whole, the log lines show its start.
    // (Before, each row's line copied the whole name: ten gigabytes of log.)
    void longNamesAreLoggedByTheirStart()
    {
        UserParaTbl table;
        DebugLines lines;
        bool loaded = false;
        qint64 tookNs = 0;
        const long grownKb = peakGrowthKb([&] {
            const qint64 start = ThreadCpuClock::nowNs();
            loaded = table.openParaFileName(path(QStringLiteral("long-names.xlsx")));
            tookNs = ThreadCpuClock::nowNs() - start;
        });
        QVERIFY(loaded);
        QCOMPARE(userParaAllRows.size(), 5000);
        QCOMPARE(userParaAllRows.last().name.size(), 1 << 20);
        const QString start = QString(256, QLatin1Char('a')) + QStringLiteral("...");
        QVERIFY(lines.contains(QStringLiteral("2 - \"%1\" _Color: 4278190080 Hide: false \"\"").arg(start)));
        qsizetype longest = 0;
        for (const QString &line : lines.lines())
            longest = std::max(longest, line.size());
        QVERIFY2(longest < 400, qPrintable(QString::number(longest)));
        ParaLists::reset();
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
        QVERIFY2(tookNs < kTimeBoundNs, qPrintable(QString::number(tookNs)));
    }

    // A save rewrites the calculation chain when a written cell held a formula: a chain of 64 MB (3.9 million
    // entries) is rewritten without the written cell's entry, within the bounds, and the workbook loads again.
    // (Before, the rewrite kept every entry with its attributes: a package of 160 KB ran out of 3 GB; later a
    // chain past the stream reader's share was refused.)
    void savingAHugeCalculationChainStaysBounded()
    {
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(path(QStringLiteral("chain.xlsx"))), qPrintable(workbook.errorString()));
        QVERIFY(workbook.writeNumber(1, 3, 5));  // over the formula in C1
        const QString saved = path(QStringLiteral("chain-saved.xlsx"));
        bool ok = false;
        qint64 tookNs = 0;
        const long grownKb = peakGrowthKb([&] {
            const qint64 start = ThreadCpuClock::nowNs();
            ok = workbook.saveAs(saved);
            tookNs = ThreadCpuClock::nowNs() - start;
        });
        QVERIFY2(ok, qPrintable(workbook.errorString()));
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
        QVERIFY2(tookNs < kSaveTimeBoundNs, qPrintable(QString::number(tookNs)));
        const QByteArray chain = WorkbookFixtures::entry(saved, QStringLiteral("xl/calcChain.xml"));
        QVERIFY(!chain.contains("r=\"C1\""));
        QCOMPARE(chain.count("<c r=\"D1\" i=\"1\"/>"), 3900000);
        XlsxWorkbook again;
        QVERIFY2(again.load(saved), qPrintable(again.errorString()));
        QCOMPARE(again.cellText(1, 3), QStringLiteral("5"));
    }

    // A sheet of every row the format has, all of them user parameters out of their limits: the load takes
    // them all within the memory bound, but logs and reports the first 4,096 one by one and the rest in one
    // line each (before, it logged a million lines and sent a million messages, each opening the page's
    // dialog). The work that grew with the rows is counted, not timed: a million rows take about a second,
    // too close to any bound on a busy machine.
    void aParameterSheetOfEveryRowLogsABoundedNumberOfLines()
    {
        const QString file = path(QStringLiteral("parameters.xlsx"));
        QString output;
        QVERIFY2(makePackages({file + QStringLiteral("=parameters:1048574")}, &output), qPrintable(output));
        UserParaTbl table;
        QSignalSpy outOfRange(&table, &UserParaTbl::inputInvalidSigU);
        bool loaded = false;
        long grownKb = 0;
        {
            DebugLines lines;
            grownKb = peakGrowthKb([&] { loaded = table.openParaFileName(file); });
            QVERIFY(loaded);
            QVERIFY2(lines.lines().size() < 4096 + 10, qPrintable(QString::number(lines.lines().size())));
            QVERIFY(lines.contains(QStringLiteral("2 - \"5\" _Color: 4278190080 Hide: false \"5\"")));
            QVERIFY(lines.contains(QStringLiteral("4097 - \"5\" _Color: 4278190080 Hide: false \"5\"")));
            QVERIFY(!lines.contains(QStringLiteral("4098 - \"5\" _Color: 4278190080 Hide: false \"5\"")));
            QVERIFY(lines.contains(QStringLiteral("Warning: 1044478 further parameter rows not logged")));
            QVERIFY(lines.contains(QStringLiteral("Warning: 1044478 further rows out of range not reported")));
            QVERIFY(lines.contains(QStringLiteral("xlsx Parameter end at line:  1048575")));
        }
        QCOMPARE(userParaAllRows.size(), 1048574);
        QCOMPARE(userParaAllRows.last().no, QStringLiteral("1048575"));
        QCOMPARE(paraSectionSizes.user, 1048574);
        QCOMPARE(outOfRange.count(), 4096);
        QCOMPARE(outOfRange.last().at(0).toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("4097行超限或不正确,请谨慎使用"));
        ParaLists::reset();
        QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
    }
};

QTEST_GUILESS_MAIN(XlsxWorkbookBoundsTest)
#include "XlsxWorkbookBoundsTest.moc"
