// The workbook reader on small packages that unpack to far more than it may keep: empty cells, repeated row
// elements and empty shared strings by the million, and parts over the size limit. Each is refused with its
// own text, by the strict scanner and the stream reader alike, and the process stays under a gigabyte.
#include "BenchStatus.h"
#include "DebugLines.h"
#include "PeerProcess.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"
#include "XlsxParts.h"
#include "XlsxSheet.h"
#include "XlsxWorkbook.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr long kMemoryBoundKb = 1024 * 1024;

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
    return PeerProcess::run(PeerProcess::pythonPath(), QStringList{script} + arguments, 120000, output);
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
        QTest::newRow("empty cells, stream reader") << "prefixed-cells.xlsx" << cells;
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

        // The parameter page is told the workbook did not open, and the log says why.
        UserParaTbl table;
        QSignalSpy noFile(&table, &UserParaTbl::paraFileNoExit);
        DebugLines lines;
        QVERIFY(!table.openParaFileName(path(file)));
        QCOMPARE(noFile.count(), 1);
        QVERIFY2(lines.contains(QStringLiteral("workbook not opened: \"%1\"").arg(error)), qPrintable(lines.lines().join('\n')));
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
            XlsxSheet scanned;
            XlsxSheet streamed;
            bool scannerRead = true;
            bool streamRead = true;
            const long grownKb = peakGrowthKb([&] {
                scannerRead = scanned.parse(part);
                streamRead = streamed.parse(part, XlsxSheet::Reader::StreamReader);
            });
            QVERIFY(!scannerRead && !streamRead);
            QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
            QCOMPARE(scanned.readBy(), XlsxSheet::Reader::Scanner);  // refused without a second reading
            QVERIFY(!scanned.errorString().isEmpty());
            QCOMPARE(streamed.errorString(), scanned.errorString());
            QVERIFY(scanned.cells().isEmpty() && streamed.cells().isEmpty());
        } else {
            QStringList viaScanner;
            QStringList streamed;
            QString errorViaScanner;
            QString errorStreamed;
            QVERIFY(!XlsxParts::scanSharedStrings(part, &viaScanner));
            QVERIFY(viaScanner.isEmpty());
            bool scannerRead = true;
            bool streamRead = true;
            const long grownKb = peakGrowthKb([&] {
                scannerRead = XlsxParts::readSharedStrings(part, &viaScanner, &errorViaScanner);
                streamRead = XlsxParts::readSharedStrings(part, &streamed, &errorStreamed, false);
            });
            QVERIFY(!scannerRead && !streamRead);
            QVERIFY2(grownKb < kMemoryBoundKb, qPrintable(QString::number(grownKb)));
            QVERIFY(!errorViaScanner.isEmpty());
            QCOMPARE(errorStreamed, errorViaScanner);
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
    }
};

QTEST_GUILESS_MAIN(XlsxWorkbookBoundsTest)
#include "XlsxWorkbookBoundsTest.moc"
