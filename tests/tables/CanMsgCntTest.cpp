// The CAN message counter table: rows per identifier and format, merges, intervals, and the model contract
// under Qt's model tester; the bound on its rows, the memory a clear gives back, and the coalesced view
// updates; then the whole chain from a CAN link through BackEnd into the table.
#include "BackEnd.h"
#include "CanMsgCnt.h"
#include "DebugLines.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABLE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TABLE_TEST_ASAN 1
#endif
#ifdef TABLE_TEST_ASAN
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kRowBound = 8192;  // identifiers the table holds, as the README states
const QString kFullLine = QStringLiteral("CAN message table full");

// Stages a message as the link layer does and merges it; the views are told with the next update.
void merge(CanMsgCnt &model, const QString &id, const QString &ide, qint64 timeMs, const QString &length = "8",
           const QString &data = "00 00 00 00 00 00 00 00")
{
    lastCanMsgText = CanMsgCntRow();
    lastCanMsgText.id = id;
    lastCanMsgText.ide = ide;
    lastCanMsgText.length = length;
    lastCanMsgText.data = data;
    lastCanMsgText.count = 1;
    lastCanMsgText.timeMs = timeMs;
    model.canMsgCntRcved();
}

// Merges a message and runs the update that shows it.
void receive(CanMsgCnt &model, const QString &id, const QString &ide, qint64 timeMs, const QString &length = "8",
             const QString &data = "00 00 00 00 00 00 00 00")
{
    merge(model, id, ide, timeMs, length, data);
    model.showChanges();
}

// The n-th of a noisy bus's extended identifiers, all distinct for n below 2^29 (an odd factor permutes the
// 29-bit numbers), as the link layer writes them.
QString noisyId(int n)
{
    return QString::asprintf("0x%0X", (quint32(n) * 2654435761u) & 0x1FFFFFFFu);
}

// Bytes the test holds from the heap now.
qint64 heapInUse()
{
#ifdef TABLE_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks (a list's storage among them) are mapped apart from the heap's arena.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

QStringList rowTexts(const CanMsgCnt &model, int row)
{
    QStringList texts;
    for (int column = 0; column < 6; ++column)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

// Makes indexes the model itself would never hand out (past the rows, past the columns).
struct ProbeModel : CanMsgCnt
{
    QModelIndex at(int row, int column) const { return createIndex(row, column); }
};

} // namespace

class CanMsgCntTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        CanMsgCnt().clear();
        lastCanMsgText = CanMsgCntRow();
        linkKind = LinkNone;
    }

    void cleanup()
    {
        linkKind = LinkNone;
    }

    // First in the class, so that no earlier test has grown the rows: a table that kept its storage after a
    // clear would otherwise hold it already before this test's measure starts.
    void clearGivesTheMemoryBack()
    {
        CanMsgCnt model;
        for (int n = 0; n < 10; ++n)
            receive(model, noisyId(n), "ext", n);
        model.clear();
        const qint64 empty = heapInUse();
        for (int n = 0; n < kRowBound + 4000; ++n)
            merge(model, noisyId(n), "ext", n);
        model.showChanges();
        QCOMPARE(model.rowCount(), kRowBound + 1);
        QVERIFY2(heapInUse() - empty > 1000000, qPrintable(QString::number(heapInUse() - empty)));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        const qint64 kept = heapInUse() - empty;
        QVERIFY2(kept < 64 * 1024, qPrintable(QStringLiteral("%1 bytes kept after the clear").arg(kept)));
    }

    // A noisy bus: rows stop at the bound, frames of further identifiers are counted in one summary row with
    // one log line, and more of them take no more memory. Known identifiers keep their own rows.
    void identifiersPastTheBoundAreCountedInOneSummaryRow()
    {
        DebugLines log;
        CanMsgCnt model;
        for (int n = 0; n < kRowBound; ++n)
            merge(model, noisyId(n), "ext", n);
        model.showChanges();
        QCOMPARE(model.rowCount(), kRowBound);
        QCOMPARE(log.startingWith(kFullLine).size(), 0);

        for (int n = kRowBound; n < kRowBound + 3000; ++n)
            merge(model, noisyId(n), "ext", n);
        merge(model, "0x7FF", "std", 20000);  // a new standard identifier goes the same way
        merge(model, noisyId(5), "ext", 20005);
        model.showChanges();
        QCOMPARE(model.rowCount(), kRowBound + 1);
        QCOMPARE(rowTexts(model, kRowBound), (QStringList{"其他ID", "", "", "", "3001", "8809"}));
        QCOMPARE(rowTexts(model, 5).mid(0, 5), (QStringList{noisyId(5), "ext", "8", "00 00 00 00 00 00 00 00", "2"}));
        QCOMPARE(log.startingWith(kFullLine).size(), 1);
        QVERIFY2(log.startingWith(kFullLine).first().contains("8192"), qPrintable(log.startingWith(kFullLine).first()));

        const qint64 before = heapInUse();
        for (int n = kRowBound + 3000; n < kRowBound + 53000; ++n)
            merge(model, noisyId(n), "ext", 30000 + n);
        model.showChanges();
        QCOMPARE(model.rowCount(), kRowBound + 1);
        QCOMPARE(model.data(model.index(kRowBound, 4)).toString(), QStringLiteral("53001"));
        QVERIFY2(heapInUse() - before < 64 * 1024, qPrintable(QString::number(heapInUse() - before)));
        QCOMPARE(log.startingWith(kFullLine).size(), 1);

        // A cleared table fills again, and says so again when it is full again.
        model.clear();
        receive(model, noisyId(kRowBound + 60000), "ext", 1);
        QCOMPARE(rowTexts(model, 0).mid(4), (QStringList{"1", "0"}));
        for (int n = 1; n <= kRowBound; ++n)
            merge(model, noisyId(kRowBound + 60000 + n), "ext", 1);
        model.showChanges();
        QCOMPARE(model.rowCount(), kRowBound + 1);
        QCOMPARE(log.startingWith(kFullLine).size(), 2);
    }

    // A flood between two updates: every frame is counted at once, the views hear of it once, with one
    // change over the rows they know and one insertion of the new ones; the counts then equal the frames.
    void countsStayExactWhileTheViewsAreToldOncePerUpdate()
    {
        CanMsgCnt model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int id = 0x100; id < 0x103; ++id)
            receive(model, QString::asprintf("0x%X", id), "std", 0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        QMap<QString, int> sent{{"0x100", 1}, {"0x101", 1}, {"0x102", 1}};
        for (int n = 0; n < 6300; ++n) {
            // Mostly the known rows 1 and 2, now and then one of five new identifiers.
            const QString id = n % 1000 == 999 ? QStringLiteral("0x20%1").arg(n / 1000)
                                                : (n % 2 ? QStringLiteral("0x101") : QStringLiteral("0x102"));
            merge(model, id, "std", n);
            ++sent[id];
        }
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.rowCount(), 3);

        model.showChanges();
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, 0));
        QCOMPARE(changed.first().at(1).toModelIndex(), model.index(2, 5));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        QCOMPARE(inserted.first().at(2).toInt(), 8);
        QCOMPARE(model.rowCount(), 9);
        QMap<QString, int> shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown[rowTexts(model, row).at(0)] = rowTexts(model, row).at(4).toInt();
        QCOMPARE(shown, sent);

        // Nothing new, nothing to tell.
        model.showChanges();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 1);
    }

    // New keys insert a row; known keys change that row only, never reset the model.
    void mergesUnderTheModelTester()
    {
        CanMsgCnt model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        receive(model, "0x87", "std", 1000, "4", "00 05 07 09 00 00 00 00");
        receive(model, "0x6D2", "std", 1010);
        receive(model, "0x87", "std", 1020, "2", "AA BB 00 00 00 00 00 00");
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        const QList<QVariant> args = changed.first();
        QCOMPARE(args.at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(args.at(1).toModelIndex(), model.index(0, 5));
        QCOMPARE(rowTexts(model, 0), (QStringList{"0x87", "std", "2", "AA BB 00 00 00 00 00 00", "2", "20"}));
        QCOMPARE(rowTexts(model, 1), (QStringList{"0x6D2", "std", "8", "00 00 00 00 00 00 00 00", "1", "0"}));

        model.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        receive(model, "0x87", "std", 5000);
        QCOMPARE(rowTexts(model, 0).mid(4), (QStringList{"1", "0"}));
    }

    void intervalBetweenTheLastTwoFrames_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<QString>("interval");
        QTest::newRow("20 ms") << qint64(1000) << qint64(1020) << "20";
        QTest::newRow("150 s shows the ceiling") << qint64(1000) << qint64(151000) << "99000";
        QTest::newRow("exactly the ceiling") << qint64(0) << qint64(99000) << "99000";
        QTest::newRow("time going back shows 0") << qint64(5000) << qint64(4000) << "0";
        QTest::newRow("same millisecond") << qint64(7) << qint64(7) << "0";
    }
    void intervalBetweenTheLastTwoFrames()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(QString, interval);
        CanMsgCnt model;
        receive(model, "0x100", "std", first);
        receive(model, "0x100", "std", second);
        QCOMPARE(model.data(model.index(0, 5)).toString(), interval);
        QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("2"));
    }

    // Standard and extended 0x123 are two rows; instances share the rows.
    void formatIsPartOfTheKey()
    {
        CanMsgCnt model;
        receive(model, "0x123", "std", 1);
        receive(model, "0x123", "ext", 2);
        receive(model, "0x123", "ext", 3);
        CanMsgCnt other;
        QCOMPARE(other.rowCount(), 2);
        QCOMPARE(rowTexts(other, 0).mid(0, 2), (QStringList{"0x123", "std"}));
        QCOMPARE(rowTexts(other, 1).mid(0, 2), (QStringList{"0x123", "ext"}));
        QCOMPARE(other.data(other.index(1, 4)).toString(), QStringLiteral("2"));
        QCOMPARE(other.data(other.index(0, 4)).toString(), QStringLiteral("1"));
    }

    void dataOutsideTheRowsAndColumns()
    {
        ProbeModel model;
        receive(model, "0x1", "std", 1);
        QCOMPARE(model.columnCount(), 6);
        QVERIFY(!model.data(model.index(0, 0), Qt::EditRole).isValid());
        QVERIFY(!model.data(model.at(0, 6)).isValid());
        QVERIFY(!model.data(model.at(0, -1)).isValid());
        QCOMPARE(rowTexts(model, 0).at(0), QStringLiteral("0x1"));
        // A row past the end reads as an empty row: empty texts, count "0".
        QCOMPARE(model.data(model.at(5, 4)), QVariant(QStringLiteral("0")));
        QCOMPARE(model.data(model.at(5, 3)), QVariant(QString()));
        QCOMPARE(model.data(model.at(-1, 0)), QVariant(QString()));
        QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{0, "display"}}));
    }

    void demonstrationRowIsAppendedAtTheEnd()
    {
        CanMsgCnt model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.test();
        receive(model, "0x7", "std", 1);
        model.test();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(inserted.last().at(1).toInt(), 2);
        QCOMPARE(rowTexts(model, 2), (QStringList{"0x02", "std", "8", "11 22 33 44 55 66 77 88", "84", "0"}));
        // A real 0x02 merges into the first of them, as a search from the top would.
        receive(model, "0x02", "std", 10);
        QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("85"));
        QCOMPARE(model.data(model.index(2, 4)).toString(), QStringLiteral("84"));
    }

    // Many identifiers: each keeps its own row and count.
    void thousandsOfIdentifiersKeepOneRowEach()
    {
        CanMsgCnt model;
        for (int round = 0; round < 3; ++round)
            for (int id = 0; id < 5000; ++id)
                receive(model, QStringLiteral("0x") + QString::number(id, 16).toUpper(), "std", round * 10 + id);
        QCOMPARE(model.rowCount(), 5000);
        QCOMPARE(rowTexts(model, 4321).mid(4), (QStringList{"3", "10"}));
    }

    // From the link to the table as the main window wires it: the text shows the latest frame, and bytes
    // past a frame's length are 00, never those of an older frame in the adapter's record.
    void receivedFramesReachTheTableWithoutStaleBytes()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        BackEnd backEnd;
        CanMsgCnt model;
        connect(&backEnd, &BackEnd::canMsgCntRcved, &model, &CanMsgCnt::canMsgCntRcved);
        QVERIFY(openFakeLink(backEnd, controller, LinkPort3));

        CanMsg msg;
        msg.id = 0x181;
        msg.length = 8;
        for (int i = 0; i < 8; ++i)
            msg.data[i] = uint8_t(0xA0 + i);
        controller.queueCanMessage(msg);
        msg.length = 3;  // the record still holds A3..A7 past the new length
        controller.queueCanMessage(msg);
        msg.extended = 1;
        controller.queueCanMessage(msg);
        backEnd.timerUpdate();
        model.showChanges();

        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(rowTexts(model, 0).mid(0, 5), (QStringList{"0x181", "std", "3", "A0 A1 A2 00 00 00 00 00", "2"}));
        QCOMPARE(rowTexts(model, 1).mid(0, 5), (QStringList{"0x181", "ext", "3", "A0 A1 A2 00 00 00 00 00", "1"}));
    }
};

QTEST_GUILESS_MAIN(CanMsgCntTest)
#include "CanMsgCntTest.moc"
