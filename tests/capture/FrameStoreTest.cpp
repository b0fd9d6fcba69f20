// Storing decoded frames: the series each signal goes to are found again whenever the catalogue changes,
// whether the same manager reads other files or another manager takes its place, also one made where a
// deleted one was; values older than their series are refused and reported.

#include "CaptureFixture.h"
#include "FrameStore.h"

#include <QtTest>

#include <optional>

using captureFixture::writeFile;

namespace {

// The same message, first with one signal, then with two in other places.
const QByteArray kOneSignal = "BO_ 256 M: 8 E\n SG_ Only : 8|8@1+ (1,0) [0|0] \"\" E\n";
const QByteArray kTwoSignals = "BO_ 256 M: 8 E\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" E\n"
                               " SG_ B : 16|8@1+ (1,0) [0|0] \"\" E\n";
const quint8 kFrame[8] = {1, 2, 3, 4, 5, 6, 7, 8};

enum Change { SameManager, OtherManager, ManagerInItsPlace };

} // namespace

class FrameStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void aChangedCatalogueFindsItsSeriesAgain_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("the same manager reads another file") << int(SameManager);
        QTest::newRow("another manager of the same generation") << int(OtherManager);
        // Neither the address nor the generation tells them apart: the store's row for the message, made for
        // one signal, was read past its end for the second.
        QTest::newRow("another manager of the same generation where the deleted one was") << int(ManagerInItsPlace);
    }

    void aChangedCatalogueFindsItsSeriesAgain()
    {
        QFETCH(int, change);
        QTemporaryDir dir;
        std::optional<DbcManager> first(std::in_place); // emplaced again in the same storage
        DbcManager second;
        QVERIFY(first->loadDbc(writeFile(dir.filePath("one.dbc"), kOneSignal)));
        QVERIFY(second.loadDbc(writeFile(dir.filePath("two.dbc"), kTwoSignals)));
        WaveDatabase database;
        FrameStore frames(database);
        QVERIFY(frames.store(*first, 0x100, kFrame, 8, 10).decoded);

        DbcManager *now = &second;
        if (change == SameManager) {
            first->removeAllDbc();
            QVERIFY(first->loadDbc(dir.filePath("two.dbc")));
            now = &*first;
        } else if (change == OtherManager) {
            QCOMPARE(second.generation(), first->generation()); // only the object tells them apart
        } else {
            const DbcManager *place = &*first;
            const quint64 generation = first->generation();
            first.reset();
            first.emplace();
            QVERIFY(first->loadDbc(dir.filePath("two.dbc")));
            QCOMPARE(&*first, place);
            QCOMPARE(first->generation(), generation);
            now = &*first;
        }
        QVERIFY(frames.store(*now, 0x100, kFrame, 8, 20).decoded);
        QCOMPARE(database.keys(), (QStringList{"M.Only", "M.A", "M.B"}));
        QCOMPARE(database.series("M.Only")->at(0).value, 2.0);
        QCOMPARE(database.series("M.A")->at(0).value, 1.0);
        QCOMPARE(database.series("M.B")->at(0).value, 3.0);
        QCOMPARE(database.series("M.Only")->size(), qint64(1));
    }

    void olderValuesAreRefusedAndReported()
    {
        QTemporaryDir dir;
        DbcManager catalogue;
        QVERIFY(catalogue.loadDbc(writeFile(dir.filePath("two.dbc"), kTwoSignals)));
        WaveDatabase database;
        FrameStore frames(database);
        QVERIFY(!frames.store(catalogue, 0x100, kFrame, 8, 100).dropped);
        const FrameStore::Stored older = frames.store(catalogue, 0x100, kFrame, 8, 99);
        QVERIFY(older.decoded && older.dropped);
        QCOMPARE(database.droppedSamples(), qint64(2));
        QCOMPARE(frames.store(catalogue, 0x101, kFrame, 8, 200).decoded, false); // no such message
        QCOMPARE(database.sampleCount(), qint64(2));
    }
};

QTEST_MAIN(FrameStoreTest)
#include "FrameStoreTest.moc"
