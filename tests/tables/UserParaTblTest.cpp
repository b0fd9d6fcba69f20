// The user-parameter table: loading template workbooks made by openpyxl, editing values, and exporting
// them into a new workbook that openpyxl and LibreOffice read back.
#include "DebugLines.h"
#include "FileReveal.h"
#include "ParaLists.h"
#include "ParaTemplate.h"
#include "ParaRows.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"

#include <QAbstractItemModelTester>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>

namespace {


QByteArray fileHash(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

QString cell(char column, int row)
{
    return QString(QLatin1Char(column)) + QString::number(row);
}

template <typename Row>
QStringList valuesOf(const QList<Row> &rows)
{
    QStringList values;
    for (const Row &row : rows)
        values << row.value;
    return values;
}

// Reaches a row past the end of the list the way a stale view index would.
class ProbedTable : public UserParaTbl
{
public:
    QModelIndex at(int row, int column) const { return createIndex(row, column); }
};

} // namespace

class UserParaTblTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_default;
    QString m_limits;
    QString m_short;
    QString m_inputInRow2;
    QString m_noInput;
    QString m_noProps;
    QString m_text;
    QString m_colours;
    QString m_palette;
    QJsonObject m_defaultDump;
    QByteArray m_path = qgetenv("PATH");

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_default = path("default.xlsx");
        m_limits = path("limits.xlsx");
        m_short = path("short.xlsx");
        m_inputInRow2 = path("input-in-row-2.xlsx");
        m_noInput = path("no-input.xlsx");
        m_noProps = path("no-props.xlsx");
        m_text = path("text.xlsx");
        m_colours = path("colours.xlsx");
        m_palette = path("palette.xlsx");
        // Rows 258.. hold the input signals; 260 is the third input, 300 the eleventh output signal.
        const QString problem = WorkbookFixtures::make({
            {m_default,
             {"--font", "A5=FFFF0000", "--font", "A6=00FF0000", "--font", "A7=indexed:12", "--font", "A8=theme:5",
              "--font", "A260=FFFF0000", "--font", "A300=FFFF0000", "--font", "A420=FFFF0000", "--inline", "A10",
              "--rich", "A11", "--set", "D12=1", "--set", "E12=10", "--font", "C20=FF0000FF"}},
            {m_limits,
             {"--user", "12", "--set", "C7=150", "--set", "D7=0", "--set", "E7=100", "--text", "C9=abc", "--set",
              "D9=1", "--set", "E9=10", "--text", "C10=abc", "--text", "A4=ignition", "--text", "A5=", "--clear", "A6",
              "--font", "A7=FFFF0000"}},
            {m_short, {"--user", "20", "--rows-end", "100"}},
            {m_inputInRow2, {"--user", "0"}},
            {m_noInput, {"--user", "10", "--rows-end", "11"}},
            {m_noProps, {"--user", "3", "--no-docprops"}},
            // Input signals from row 14. Indexes 2 and 10 are red in the standard palette, 12 blue, 64 the
            // system's foreground; the second workbook has a palette of its own in which 10 is blue, 20 red.
            {m_colours,
             {"--user", "12", "--font", "A2=FFFF0000", "--font", "A3=indexed:10", "--font", "A4=indexed:2", "--font",
              "A5=00FF0000", "--font", "A6=indexed:12", "--font", "A7=indexed:64", "--font", "A8=theme:5", "--font",
              "A9=FFFE0000", "--font", "A15=indexed:10"}},
            {m_palette,
             {"--user", "12", "--palette", "10=0000FF", "--palette", "20=FF0000", "--font", "A2=indexed:10", "--font",
              "A3=indexed:20", "--font", "A4=indexed:2", "--font", "A5=FFFF0000"}},
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("名称,值\n参数1,3\n");
        text.close();
        QString error;
        m_defaultDump = WorkbookFixtures::dump(m_default, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        ParaLists::reset();
        FileReveal::setHandler([](const QString &) { return true; });
    }

    void cleanup()
    {
        FileReveal::setHandler({});
        qputenv("PATH", m_path);
    }

    void loadingTheTemplateFillsEverySectionAsOpenpyxlReadsIt()
    {
        UserParaTbl table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy invalid(&table, &UserParaTbl::inputInvalidSigU);
        QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);

        QVERIFY(table.openParaFileName(m_default));
        QCOMPARE(invalid.count(), 0);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(paraSectionSizes.user, 256);
        QCOMPARE(paraSectionSizes.total, 446);
        QCOMPARE(userParaAllRows.size(), 256);
        QCOMPARE(inSigAllRows.size(), 32);
        QCOMPARE(outSigAllRows.size(), 110);
        QCOMPARE(errInfoAllRows.size(), 32);
        QCOMPARE(fctryParaAllRows.size(), 16);

        // Every field of every row as openpyxl reads the cell.
        for (int i = 0; i < userParaAllRows.size(); ++i) {
            const UserParaRow &row = userParaAllRows.at(i);
            const int r = i + 2;
            QCOMPARE(row.no, QString::number(r));
            QCOMPARE(row.name, WorkbookFixtures::text(m_defaultDump, cell('A', r)));
            QCOMPARE(row.unit, WorkbookFixtures::text(m_defaultDump, cell('B', r)));
            QCOMPARE(row.value, WorkbookFixtures::text(m_defaultDump, cell('C', r)));
            QCOMPARE(row.lower, WorkbookFixtures::text(m_defaultDump, cell('D', r)));
            QCOMPARE(row.upper, WorkbookFixtures::text(m_defaultDump, cell('E', r)));
            QCOMPARE(row.qFormat, WorkbookFixtures::text(m_defaultDump, cell('G', r)));
            QCOMPARE(row.description, WorkbookFixtures::text(m_defaultDump, cell('H', r)));
        }
        const auto checkSection = [&](const auto &rows, int firstRow) {
            for (int i = 0; i < rows.size(); ++i) {
                const int r = firstRow + i;
                QCOMPARE(rows.at(i).no, QString::number(r));
                QCOMPARE(rows.at(i).name, WorkbookFixtures::text(m_defaultDump, cell('A', r)));
                QCOMPARE(rows.at(i).value, WorkbookFixtures::text(m_defaultDump, cell('C', r)));
                QCOMPARE(rows.at(i).unit, WorkbookFixtures::text(m_defaultDump, cell('B', r)));
                QCOMPARE(rows.at(i).qFormat, WorkbookFixtures::text(m_defaultDump, cell('G', r)));
                QCOMPARE(rows.at(i).description, WorkbookFixtures::text(m_defaultDump, cell('H', r)));
            }
        };
        checkSection(inSigAllRows, 258);
        checkSection(outSigAllRows, 290);
        checkSection(errInfoAllRows, 400);
        checkSection(fctryParaAllRows, 432);
        QCOMPARE(userParaAllRows.at(8).name, QStringLiteral("参数9"));  // an inline string
        QCOMPARE(userParaAllRows.at(9).name, QStringLiteral("Rich"));   // rich-text runs

        // Only the opaque red names are hidden: row 5 of the user section, one input, one output, one error
        // row. Transparent red, an indexed blue and theme colours stay shown.
        QVERIFY(userParaAllRows.at(3).hidden);
        QVERIFY(!userParaAllRows.at(4).hidden && !userParaAllRows.at(5).hidden && !userParaAllRows.at(6).hidden);
        QCOMPARE(userParaShownRows.size(), 255);
        QCOMPARE(userParaShownRows.at(3).no, QStringLiteral("6"));
        QCOMPARE(inSigShownRows.size(), 31);
        QCOMPARE(outSigShownRows.size(), 109);
        QCOMPARE(errInfoShownRows.size(), 31);
        QCOMPARE(fctryParaShownRows.size(), 16);
        QVERIFY(inSigAllRows.at(2).hidden);
        QCOMPARE(inSigShownRows.at(2).no, QStringLiteral("261"));

        // The table shows the shown rows in its seven columns.
        QCOMPARE(table.rowCount(), 255);
        QCOMPARE(table.columnCount(), 7);
        const UserParaRow &row = userParaShownRows.at(10);
        const QStringList expected{row.no, row.name, row.value, row.lower, row.upper, row.unit, row.description};
        for (int column = 0; column < 7; ++column)
            QCOMPARE(table.data(table.index(10, column)).toString(), expected.at(column));
        QCOMPARE(table.roleNames(), (QHash<int, QByteArray>{{Qt::DisplayRole, "display"}}));
    }

    void loadOutcomes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("user");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("noFile");     // "文件不存在" (msgDiagPopup): nothing at the path
        QTest::addColumn<int>("unreadable"); // paraFileUnreadable: a file there, but no workbook
        const QStringList none;
        QTest::newRow("limits, odd names")
            << m_limits << true << 12
            << QStringList{"7行超限或不正确,请谨慎使用\n7 Row out of range,值:150.000000,下限:0.000000,上限:100.000000",
                           "9行超限或不正确,请谨慎使用\n9 Row out of range,值:0.000000,下限:1.000000,上限:10.000000"}
            << 0 << 0;
        QTest::newRow("sheet shorter than the sections") << m_short << true << 20 << none << 0 << 0;
        QTest::newRow("input signals from row 2") << m_inputInRow2 << true << 0 << none << 0 << 0;
        QTest::newRow("no properties") << m_noProps << true << 3 << none << 0 << 0;
        QTest::newRow("no input section") << m_noInput << false << 256 << none << 0 << 1;
        QTest::newRow("missing file") << path("missing.xlsx") << false << 256 << none << 1 << 0;
        QTest::newRow("not a workbook") << m_text << false << 256 << none << 0 << 1;
        QTest::newRow("scheme in capitals is a path") << "FILE://" + m_default << false << 256 << none << 1 << 0;
    }
    // A failed load changes nothing; a good one replaces everything and keeps the four fixed sizes.
    void loadOutcomes()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QFETCH(int, user);
        QFETCH(QStringList, messages);
        QFETCH(int, noFile);
        QFETCH(int, unreadable);
        UserParaTbl table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(table.openParaFileName(m_default));
        const QStringList before = valuesOf(userParaAllRows);
        const int shownBefore = int(userParaShownRows.size());

        QSignalSpy invalid(&table, &UserParaTbl::inputInvalidSigU);
        QSignalSpy notOpened(&table, &UserParaTbl::msgDiagPopup);
        QSignalSpy notRead(&table, &UserParaTbl::paraFileUnreadable);
        QCOMPARE(table.openParaFileName(file), ok);
        QStringList got;
        for (const auto &args : invalid)
            got << args.at(0).toString();
        QCOMPARE(got, messages);
        QCOMPARE(notOpened.count(), noFile);
        QCOMPARE(notRead.count(), unreadable);
        if (noFile) {
            // Named, with the reason the log gets, as a file that is there but does not read is.
            QCOMPARE(notOpened.first().at(0).toString(), QStringLiteral("文件不存在"));
            QCOMPARE(notOpened.first().at(1).toString(),
                     QStringLiteral("请确认文件路径是否正确\n%1: no such file").arg(file));
        }
        if (unreadable) {
            // The reason in the window's language, then the file and the reason the log gets.
            const QStringList lines = notRead.first().at(0).toString().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QVERIFY(!lines.at(0).isEmpty() && !lines.at(0).contains(QLatin1String(": ")));
            QVERIFY2(lines.at(1).startsWith(file + QStringLiteral(": ")), qPrintable(lines.at(1)));
        }
        QCOMPARE(paraSectionSizes.user, user);
        QCOMPARE(paraSectionSizes.total, user + 190);
        QCOMPARE(paraSectionSizes.inSig, 32);
        QCOMPARE(paraSectionSizes.outSig, 110);
        QCOMPARE(paraSectionSizes.errInfo, 32);
        QCOMPARE(paraSectionSizes.fctryPara, 16);
        if (!ok) {
            QCOMPARE(table.paraFileName(), m_default);
            QCOMPARE(valuesOf(userParaAllRows), before);
            QCOMPARE(userParaShownRows.size(), shownBefore);
            QCOMPARE(table.rowCount(), shownBefore);
            return;
        }
        QCOMPARE(userParaAllRows.size(), user);
        QCOMPARE(inSigAllRows.size(), 32);
        QCOMPARE(fctryParaAllRows.size(), 16);
        QCOMPARE(inSigAllRows.first().no, QString::number(user + 2));
        QCOMPARE(inSigAllRows.first().name, QStringLiteral("In1"));
        QCOMPARE(table.rowCount(), userParaShownRows.size());
    }

    void oddNameCellsStayUserRows()
    {
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_limits));
        QCOMPARE(userParaAllRows.at(2).name, QStringLiteral("ignition"));  // lower-case i ends nothing
        QCOMPARE(userParaAllRows.at(3).name, QString());                   // empty name cell
        QCOMPARE(userParaAllRows.at(4).name, QString());                   // no name cell at all
        QVERIFY(!userParaAllRows.at(4).hidden);
        QVERIFY(userParaAllRows.at(5).hidden);  // red and out of range: reported, kept, not shown
        QCOMPARE(userParaAllRows.at(5).value, QStringLiteral("150"));
        QCOMPARE(userParaShownRows.size(), 11);
        // A short sheet still gives full sections; the rows past its end are empty.
        QVERIFY(table.openParaFileName(m_short));
        QCOMPARE(outSigAllRows.size(), 110);
        QCOMPARE(outSigAllRows.last().no, QString::number(22 + 32 + 110 - 1));
        QCOMPARE(outSigAllRows.last().name, QString());
    }

    // A name in opaque pure red hides its row, whether its font names the colour by value or by its index in
    // the palette (the workbook's own when it has one); any other colour leaves the row shown.
    void redNameHidesItsRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("red by value") << m_colours << 2 << true;
        QTest::newRow("red by index 10") << m_colours << 3 << true;
        QTest::newRow("red by index 2") << m_colours << 4 << true;
        QTest::newRow("transparent red") << m_colours << 5 << false;
        QTest::newRow("blue by index") << m_colours << 6 << false;
        QTest::newRow("system foreground") << m_colours << 7 << false;
        QTest::newRow("theme colour") << m_colours << 8 << false;
        QTest::newRow("nearly red") << m_colours << 9 << false;
        QTest::newRow("no font colour") << m_colours << 10 << false;
        QTest::newRow("input signal red by index") << m_colours << 15 << true;
        QTest::newRow("own palette: 10 is blue") << m_palette << 2 << false;
        QTest::newRow("own palette: 20 is red") << m_palette << 3 << true;
        QTest::newRow("own palette: 2 still red") << m_palette << 4 << true;
        QTest::newRow("own palette, red by value") << m_palette << 5 << true;
    }
    void redNameHidesItsRow()
    {
        QFETCH(QString, file);
        QFETCH(int, row);
        QFETCH(bool, hidden);
        UserParaTbl table;
        QVERIFY(table.openParaFileName(file));
        QCOMPARE(paraSectionSizes.user, 12);
        const auto check = [&](const auto &all, const auto &shown, int index) {
            QCOMPARE(all.at(index).no, QString::number(row));
            QCOMPARE(all.at(index).hidden, hidden);
            const bool listed = std::any_of(shown.cbegin(), shown.cend(),
                                            [&](const auto &r) { return r.no == QString::number(row); });
            QCOMPARE(listed, !hidden);
        };
        if (row < 14)
            check(userParaAllRows, userParaShownRows, row - 2);
        else
            check(inSigAllRows, inSigShownRows, row - 14);
    }

    void fileUrlOpensItsLocalFile()
    {
        UserParaTbl table;
        QVERIFY(table.openParaFileName(QUrl::fromLocalFile(m_default).toString()));
        QCOMPARE(table.paraFileName(), m_default);
        QVERIFY(table.openParaFileName(m_default));
        QCOMPARE(table.paraFileName(), m_default);
    }

    void editValTakesOnlyValuesWithinTheLimits_data()
    {
        QTest::addColumn<QString>("val");
        QTest::addColumn<int>("shownRow");
        QTest::addColumn<bool>("accepted");
        // Shown row 9 is workbook row 12 (row 5 is hidden), limits 1..10.
        QTest::newRow("above the limit") << "12" << 9 << false;
        QTest::newRow("on the limit") << "10" << 9 << true;
        QTest::newRow("exponent form") << "1e1" << 9 << true;
        QTest::newRow("not a number") << "abc" << 9 << false;
        QTest::newRow("empty") << "" << 9 << false;
        QTest::newRow("row past the table") << "5" << 255 << false;
        QTest::newRow("negative row") << "5" << -1 << false;
    }
    void editValTakesOnlyValuesWithinTheLimits()
    {
        QFETCH(QString, val);
        QFETCH(int, shownRow);
        QFETCH(bool, accepted);
        UserParaTbl table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(table.openParaFileName(m_default));
        const QStringList allBefore = valuesOf(userParaAllRows);
        const QStringList shownBefore = valuesOf(userParaShownRows);
        QSignalSpy invalid(&table, &UserParaTbl::inputInvalidSigU);
        QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

        table.editVal(val, shownRow);
        if (accepted) {
            QCOMPARE(invalid.count(), 0);
            QCOMPARE(reset.count(), 0);
            QCOMPARE(userParaShownRows.at(shownRow).value, val);
            // The partner comes from the row number: shown row 9 is all-rows entry 10.
            QCOMPARE(userParaAllRows.at(10).value, val);
            QStringList expected = allBefore;
            expected[10] = val;
            QCOMPARE(valuesOf(userParaAllRows), expected);
        } else {
            QCOMPARE(valuesOf(userParaAllRows), allBefore);
            QCOMPARE(valuesOf(userParaShownRows), shownBefore);
            const bool rowExists = shownRow >= 0 && shownRow < shownBefore.size();
            QCOMPARE(invalid.count(), rowExists ? 1 : 0);
            QCOMPARE(reset.count(), rowExists ? 1 : 0);
            if (rowExists)
                QCOMPARE(invalid.first().at(0).toString(), QStringLiteral("输入超限或不正确\ninput out of range"));
        }
    }

    void notANumberIsRefusedEvenWithLimitsZero()
    {
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_default));
        userParaShownRows[0].lower = QStringLiteral("0");
        userParaShownRows[0].upper = QStringLiteral("0");
        QSignalSpy invalid(&table, &UserParaTbl::inputInvalidSigU);
        table.editVal(QStringLiteral("x"), 0);
        QCOMPARE(invalid.count(), 1);
        table.editVal(QStringLiteral("0"), 0);
        QCOMPARE(invalid.count(), 1);
        QCOMPARE(userParaAllRows.at(0).value, QStringLiteral("0"));
    }

    void cellsOutsideTheTableGiveNothingOrEmptyTexts()
    {
        ProbedTable table;
        QVERIFY(table.openParaFileName(m_default));
        const int past = table.rowCount();
        for (int column = 0; column < 7; ++column)
            QCOMPARE(table.data(table.at(past, column)), QVariant(QString()));
        QCOMPARE(table.data(table.at(0, 7)), QVariant());
        QCOMPARE(table.data(table.index(0, 1), Qt::DecorationRole), QVariant());
        QCOMPARE(table.data(QModelIndex()), QVariant());
    }

    // The copy has every section's values in column C as numbers; everything else, the fonts included, is as in
    // the source, which is not touched.
    void exportWritesTheValuesOfAllFiveSections()
    {
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_default));
        table.editVal(QStringLiteral("7.5"), 9);
        inSigAllRows[0].value = QStringLiteral("77");
        outSigAllRows[109].value = QStringLiteral("-3.0000");
        errInfoAllRows[5].value = QStringLiteral("abc");  // not a number: written as 0
        fctryParaAllRows[15].value = QStringLiteral("0.0010");
        userParaAllRows[3].value = QStringLiteral("4");   // a hidden row is written too
        QStringList revealed;
        FileReveal::setHandler([&](const QString &path) {
            revealed << path;
            return true;
        });
        const QByteArray sourceHash = fileHash(m_default);

        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(table.saveToFile(QUrl::fromLocalFile(m_default).toString()));
        QCOMPARE(fileHash(m_default), sourceHash);
        QCOMPARE(revealed.size(), 1);
        const QString exported = revealed.first();
        QVERIFY2(QFile::exists(exported), qPrintable(exported));
        const QString stem = m_default.chopped(5) + QLatin1Char('_');
        QVERIFY2(exported.startsWith(stem) && exported.endsWith(QLatin1String(".xlsx")), qPrintable(exported));
        const QDateTime stamp = QDateTime::fromString(exported.mid(stem.size(), 15), QStringLiteral("yyyyMMdd_HHmmss"));
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(before)) <= 2);

        QString error;
        const QJsonObject after = WorkbookFixtures::dump(exported, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject cellsBefore = m_defaultDump.value("cells").toObject();
        const QJsonObject cellsAfter = after.value("cells").toObject();
        QStringList values = valuesOf(userParaAllRows) + valuesOf(inSigAllRows) + valuesOf(outSigAllRows)
                             + valuesOf(errInfoAllRows) + valuesOf(fctryParaAllRows);
        QCOMPARE(values.size(), 446);
        for (int i = 0; i < values.size(); ++i) {
            const QJsonObject c = cellsAfter.value(cell('C', i + 2)).toObject();
            QVERIFY2(c.value("n").toBool(), qPrintable(cell('C', i + 2)));
            QCOMPARE(c.value("v").toString().toDouble(), values.at(i).toDouble());
            // A written value cell keeps its font.
            QCOMPARE(c.value("font"), cellsBefore.value(cell('C', i + 2)).toObject().value("font"));
        }
        QCOMPARE(cellsAfter.value("C20").toObject().value("font").toString(), QStringLiteral("FF0000FF"));
        QCOMPARE(WorkbookFixtures::text(after, "C12"), QStringLiteral("7.5"));
        QCOMPARE(WorkbookFixtures::text(after, "C258"), QStringLiteral("77"));
        QCOMPARE(WorkbookFixtures::text(after, "C405"), QStringLiteral("0"));
        for (const QString &ref : cellsBefore.keys()) {
            if (ref.startsWith(QLatin1Char('C')) && ref.mid(1).toInt() >= 2)
                continue;
            QCOMPARE(cellsAfter.value(ref).toObject(), cellsBefore.value(ref).toObject());
        }

        // LibreOffice opens the export: the values as it computes them, in the CSV it writes.
        const QString csvDir = path("csv");
        QDir().mkpath(csvDir);
        const QString converted = WorkbookFixtures::libreOfficeConvert(exported, "csv:Text - txt - csv (StarCalc):44,34,76", csvDir);
        QVERIFY2(converted.isEmpty(), qPrintable(converted));
        QFile csv(QDir(csvDir).filePath(QFileInfo(exported).completeBaseName() + ".csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 447);
        for (int i = 0; i < values.size(); ++i) {
            const QStringList fields = lines.at(i + 1).trimmed().split(QLatin1Char(','));
            QVERIFY2(fields.size() >= 3, qPrintable(lines.at(i + 1)));
            QCOMPARE(fields.at(2).toDouble(), values.at(i).toDouble());
        }
        QVERIFY(lines.at(4).startsWith(QStringLiteral("参数4,")));
    }

    // The source name less its last five characters, whatever they are, then "_", the time and ".xlsx".
    void exportNameReplacesTheLastFiveCharacters_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("exported");
        QTest::newRow("workbook") << "D:/para/M1.xlsx" << "D:/para/M1_20240305_140709.xlsx";
        QTest::newRow("no .xlsx ending") << "/data/params.xls" << "/data/param_20240305_140709.xlsx";
        QTest::newRow("shorter than five") << "a.x" << "a.x_20240305_140709.xlsx";
    }
    void exportNameReplacesTheLastFiveCharacters()
    {
        QFETCH(QString, source);
        QFETCH(QString, exported);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(ParaTemplate::exportName(source, when), exported);
        // Two exports within one second name the same file.
        QCOMPARE(ParaTemplate::exportName(source, when.addMSecs(900)), exported);
    }

    void exportFailures_data()
    {
        QTest::addColumn<bool>("missingSource");
        QTest::newRow("workbook missing") << true;
        QTest::newRow("copy cannot be saved") << false;
    }
    void exportFailures()
    {
        QFETCH(bool, missingSource);
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_default));
        const QString source = path(QStringLiteral("blocked-%1.xlsx").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (!missingSource) {
            QVERIFY(QFile::copy(m_default, source));
            // Folders in place of the copies that the next seconds would name.
            const QDateTime now = QDateTime::currentDateTime();
            for (int s = -1; s <= 5; ++s)
                QDir().mkpath(exportNameAt(source, now.addSecs(s)));
        }
        QStringList revealed;
        FileReveal::setHandler([&](const QString &path) {
            revealed << path;
            return true;
        });
        QSignalSpy popup(&table, &UserParaTbl::msgDiagPopup);
        QVERIFY(!table.saveToFile(source));
        QCOMPARE(popup.count(), 1);
        if (missingSource) {
            QCOMPARE(popup.first().at(0).toString(), QStringLiteral("文件不存在"));
            QCOMPARE(popup.first().at(1).toString(), QStringLiteral("请确认文件路径是否正确\n%1: no such file").arg(source));
        } else {
            // Which copy was not saved, and why: here the name of the copy is taken by a folder.
            QCOMPARE(popup.first().at(0).toString(), QStringLiteral("Fail"));
            const QStringList lines = popup.first().at(1).toString().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("写文件失败!"), QStringLiteral("导出文件无法写入")}));
            const QRegularExpression copy(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(source.chopped(5)) + QStringLiteral("_\\d{8}_\\d{6}\\.xlsx: .+")));
            QVERIFY2(copy.match(lines.at(2)).hasMatch(), qPrintable(lines.at(2)));
        }
        QVERIFY(revealed.isEmpty());
    }

    // A saved copy is shown in the file manager; where none can be started (no desktop services, no explorer)
    // the window says where the copy is. The log names it in the system's own form either way.
    void exportSaysWhereTheCopyIsWhenNoFileManagerShowsIt_data()
    {
        QTest::addColumn<bool>("fileManagerStarted");
        QTest::newRow("file manager started") << true;
        QTest::newRow("no file manager") << false;
    }
    void exportSaysWhereTheCopyIsWhenNoFileManagerShowsIt()
    {
        QFETCH(bool, fileManagerStarted);
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_default));
        QStringList revealed;
        FileReveal::setHandler([&](const QString &path) {
            revealed << path;
            return fileManagerStarted;
        });
        QSignalSpy popup(&table, &UserParaTbl::msgDiagPopup);
        DebugLines log;
        QVERIFY(table.saveToFile(m_default));
        QCOMPARE(revealed.size(), 1);
        const QString copy = QDir::toNativeSeparators(revealed.first());
        QVERIFY(QFileInfo(revealed.first()).isFile());
        QCOMPARE(log.startingWith(QStringLiteral("ParametersTable_export Path:")),
                 QStringList{QStringLiteral("ParametersTable_export Path: %1").arg(copy)});
        if (fileManagerStarted) {
            QCOMPARE(popup.count(), 0);
            return;
        }
        QCOMPARE(popup.count(), 1);
        QCOMPARE(popup.first().at(0).toString(), QStringLiteral("导出成功"));
        QCOMPARE(popup.first().at(1).toString(), QStringLiteral("文件已保存到:\n") + copy);
    }

    // The same with the desktop's own opener, xdg-open, here a script on the path. The export does not wait
    // for it: it may exit at once after handing the folder on, or stay as long as the file manager it shows.
    // Whenever it ends with a failure the window says where the copy is, when that comes; one that exits with
    // 0 or keeps running shows the copy.
    void exportSaysWhereTheCopyIsWhenTheOpenerFails_data()
    {
        QTest::addColumn<QString>("opener"); // the script after its "#!/bin/sh" line; null: no xdg-open on the path
        QTest::addColumn<bool>("runs");      // the script gets as far as its first command
        QTest::addColumn<bool>("stays");     // it runs until the test lets it go
        QTest::addColumn<bool>("told");
        QTest::newRow("opener exits with 0") << QStringLiteral("exit 0") << true << false << false;
        QTest::newRow("opener exits with 3") << QStringLiteral("exit 3") << true << false << true;
        QTest::newRow("opener killed") << QStringLiteral("kill -KILL $$") << true << false << true;
        // Then it exits with 0, as one does whose file manager was closed (at the latest after a minute).
        QTest::newRow("opener keeps running")
            << QStringLiteral("i=0\n"
                              "while [ -e \"$0.hold\" ] && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i+1)); done\n"
                              ": > \"$0.ended\"")
            << true << true << false;
        QTest::newRow("opener cannot be run") << QStringLiteral("#!/no/such/interpreter") << false << false << true;
        QTest::newRow("no opener on the path") << QString() << false << false << true;
    }
    void exportSaysWhereTheCopyIsWhenTheOpenerFails()
    {
        QFETCH(QString, opener);
        QFETCH(bool, runs);
        QFETCH(bool, stays);
        QFETCH(bool, told);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString script = bin.filePath(QStringLiteral("xdg-open"));
        if (!opener.isNull()) {
            QString shebang = QStringLiteral("#!/bin/sh");
            QString body = opener;
            if (opener.startsWith(QLatin1String("#!"))) {
                shebang = opener.section(QLatin1Char('\n'), 0, 0);
                body = opener.section(QLatin1Char('\n'), 1);
            }
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((shebang + QStringLiteral("\nprintf '%s\\n' \"$1\" > \"$0.opened\"\n") + body
                        + QLatin1Char('\n')).toUtf8());
            file.close();
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
            QFile hold(script + QStringLiteral(".hold"));
            QVERIFY(hold.open(QIODevice::WriteOnly));
        }
        qputenv("PATH", QFile::encodeName(bin.path()));
        FileReveal::setHandler({});

        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_default));
        QSignalSpy popup(&table, &UserParaTbl::msgDiagPopup);
        DebugLines log;
        QVERIFY(table.saveToFile(m_default));
        if (stays)
            QVERIFY2(!QFile::exists(script + QStringLiteral(".ended")), "the export waited for the opener");
        // The log names the copy as it was saved.
        const QStringList exported = log.startingWith(QStringLiteral("ParametersTable_export Path: "));
        QCOMPARE(exported.size(), 1);
        const QString copy = exported.first().section(QLatin1Char(' '), 2);
        QVERIFY2(QFileInfo(copy).isFile(), qPrintable(copy));
        QVERIFY(copy.startsWith(m_default.chopped(5) + QLatin1Char('_')));

        if (runs) {
            // The opener was given the copy's folder (as a path or a file URL).
            QFile opened(script + QStringLiteral(".opened"));
            QTRY_VERIFY(opened.exists() && opened.size() > 0);
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QUrl::fromUserInput(QString::fromLocal8Bit(opened.readAll().trimmed())).toLocalFile(),
                     QFileInfo(copy).absolutePath());
        }
        if (told)
            QTRY_COMPARE(popup.count(), 1);
        // Time for a second word, or for a first one that is not to come.
        QTest::qWait(300);
        QCOMPARE(popup.count(), int(told));
        if (stays) {
            // Closing the file manager says nothing either.
            QVERIFY(QFile::remove(script + QStringLiteral(".hold")));
            QTRY_VERIFY(QFile::exists(script + QStringLiteral(".ended")));
            QTest::qWait(300);
            QCOMPARE(popup.count(), 0);
        }
        if (told) {
            QCOMPARE(popup.first().at(0).toString(), QStringLiteral("导出成功"));
            QCOMPARE(popup.first().at(1).toString(), QStringLiteral("文件已保存到:\n") + copy);
        }
    }

    // Before any load the lists are empty while the sizes hold their start values: nothing is written past
    // them, and the copy keeps the workbook's own values.
    void exportBeforeAnyLoadCopiesTheWorkbookUnchanged()
    {
        UserParaTbl table;
        QStringList revealed;
        FileReveal::setHandler([&](const QString &path) {
            revealed << path;
            return true;
        });
        QVERIFY(table.saveToFile(m_noProps));
        QCOMPARE(revealed.size(), 1);
        QString error;
        const QJsonObject after = WorkbookFixtures::dump(revealed.first(), false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject before = WorkbookFixtures::dump(m_noProps, false, &error);
        QCOMPARE(after.value("cells").toObject(), before.value("cells").toObject());
    }

private:
    static QString exportNameAt(const QString &source, const QDateTime &when)
    {
        return source.chopped(5) + QLatin1Char('_') + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".xlsx");
    }
};

QTEST_GUILESS_MAIN(UserParaTblTest)
#include "UserParaTblTest.moc"
