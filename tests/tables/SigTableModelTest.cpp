// The four read-only tables: each shows its section's shown rows in four columns, whichever instance asks.
#include "ErrInfoTbl.h"
#include "FctryParaTbl.h"
#include "InSigTbl.h"
#include "OutSigTbl.h"
#include "ParaLists.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Holds the hooks for one table class, so that one data-driven test can cover all four classes
// through the ParaTableModel base.
struct Section
{
    std::function<ParaTableModel *()> make;
    std::function<void(ParaTableModel *)> reset;  // the class's own reset slot
    std::function<void(ParaTableModel *)> test;
    std::function<QList<SigRow>()> shown;
    int firstWorkbookRow = 0;  // with 12 user rows
    // The first-column text that the class's test() row is expected to show.
    QString demoNumber;
};

// Builds a SigRow list from any section's rows, so every section is checked through the same four
// fields.
template <typename Row>
QList<SigRow> asSigRows(const QList<Row> &rows)
{
    return QList<SigRow>(rows.cbegin(), rows.cend());
}

// Any name not matched falls through to FctryParaTbl. The start rows follow from 12 user rows at
// rows 2..13. Input signals take 32 rows from 14, output signals 110 rows from 46, error rows 32
// rows from 156, and factory rows start at 188.
Section sectionOf(const QString &name)
{
    if (name == QLatin1String("InSigTbl"))
        return {[] { return new InSigTbl; }, [](ParaTableModel *m) { static_cast<InSigTbl *>(m)->loadFileInSig(); },
                [](ParaTableModel *m) { static_cast<InSigTbl *>(m)->test(); }, [] { return asSigRows(inSigShownRows); },
                14, "1"};
    if (name == QLatin1String("OutSigTbl"))
        return {[] { return new OutSigTbl; }, [](ParaTableModel *m) { static_cast<OutSigTbl *>(m)->loadFileOutSig(); },
                [](ParaTableModel *m) { static_cast<OutSigTbl *>(m)->test(); }, [] { return asSigRows(outSigShownRows); },
                46, "3"};
    if (name == QLatin1String("ErrInfoTbl"))
        return {[] { return new ErrInfoTbl; }, [](ParaTableModel *m) { static_cast<ErrInfoTbl *>(m)->loadFileErrInfo(); },
                [](ParaTableModel *m) { static_cast<ErrInfoTbl *>(m)->test(); }, [] { return asSigRows(errInfoShownRows); },
                156, "4"};
    return {[] { return new FctryParaTbl; }, [](ParaTableModel *m) { static_cast<FctryParaTbl *>(m)->loadFileFctryPara(); },
            [](ParaTableModel *m) { static_cast<FctryParaTbl *>(m)->test(); }, [] { return asSigRows(fctryParaShownRows); },
            188, "5"};
}


} // namespace

class SigTableModelTest : public QObject
{
    Q_OBJECT

private:
    // Keeps the generated workbook alive for as long as the test object exists.
    QTemporaryDir m_dir;
    QString m_workbook;

    // Gives every data-driven test one row per table class.
    static void addSections()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"InSigTbl", "OutSigTbl", "ErrInfoTbl", "FctryParaTbl"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_workbook = m_dir.filePath("sig.xlsx");
        // With 12 user rows the sections start at rows 14, 46, 156 and 188; one red name in each.
        const QString problem = WorkbookFixtures::make({{m_workbook,
                                                         {"--user", "12", "--font", "A15=FFFF0000", "--font",
                                                          "A47=FFFF0000", "--font", "A157=FFFF0000", "--font",
                                                          "A189=FFFF0000"}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The shown-row lists are shared by all instances, so each test starts again from a reset.
    void init() { ParaLists::reset(); }

    void showsTheShownRowsOfItsSectionAfterItsReset_data() { addSections(); }
    void showsTheShownRowsOfItsSectionAfterItsReset()
    {
        QFETCH(QString, name);
        const Section section = sectionOf(name);
        // The second instance is never reset itself. It checks that the rows come from the shared
        // lists.
        std::unique_ptr<ParaTableModel> model(section.make());
        std::unique_ptr<ParaTableModel> other(section.make());
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Before any load the table has no rows but already reports four columns.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 4);

        // Only UserParaTbl reads the workbook; it fills every section, and the section table just
        // picks up its own.
        UserParaTbl loader;
        QVERIFY(loader.openParaFileName(m_workbook));
        // The spy starts after the load, so only the section's own reset signal is counted.
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        section.reset(model.get());
        QCOMPARE(reset.count(), 1);

        const QList<SigRow> shown = section.shown();
        QCOMPARE(model->rowCount(), shown.size());
        QCOMPARE(other->rowCount(), shown.size());  // every instance shows the same rows
        // The red row is the second of the section: the shown rows skip it.
        QCOMPARE(model->data(model->index(0, 0)).toString(), QString::number(section.firstWorkbookRow));
        // The red name is at row firstWorkbookRow + 1, for example A15 for input signals at 14. So
        // the second shown row is firstWorkbookRow + 2.
        QCOMPARE(model->data(model->index(1, 0)).toString(), QString::number(section.firstWorkbookRow + 2));
        for (int row = 0; row < shown.size(); ++row) {
            const SigRow &r = shown.at(row);
            const QStringList expected{r.no, r.name, r.value, r.description};
            for (int column = 0; column < 4; ++column)
                QCOMPARE(model->data(model->index(row, column)).toString(), expected.at(column));
        }
        // Only display text is given; other roles return an empty variant.
        QCOMPARE(model->data(model->index(0, 1), Qt::DecorationRole), QVariant());
        QCOMPARE(model->roleNames(), (QHash<int, QByteArray>{{Qt::DisplayRole, "display"}}));

        // The generic reset does the same; the page may call either.
        QSignalSpy otherReset(other.get(), &QAbstractItemModel::modelReset);
        // updateModel must also emit exactly one modelReset.
        other->updateModel();
        QCOMPARE(otherReset.count(), 1);
    }

    void testAppendsOneDemonstrationRow_data() { addSections(); }
    void testAppendsOneDemonstrationRow()
    {
        QFETCH(QString, name);
        const Section section = sectionOf(name);
        std::unique_ptr<ParaTableModel> model(section.make());
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        // test() must add its row with one rowsInserted, not with a reset.
        section.test(model.get());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model->rowCount(), 1);
        const QStringList expected{section.demoNumber, "asdf", "12", "dasfasdfasdfasdf"};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(model->data(model->index(0, column)).toString(), expected.at(column));
        // Column 4 lies past the four columns and gives an empty variant.
        QCOMPARE(model->data(model->index(0, 4)), QVariant());
    }
};

QTEST_GUILESS_MAIN(SigTableModelTest)
#include "SigTableModelTest.moc"
