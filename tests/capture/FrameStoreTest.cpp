// Storing decoded frames: the series each signal goes to are found again whenever the catalogue changes,
// whether the same manager reads other files or another manager takes its place, also one made where a
// deleted one was; values older than their series are refused and reported; a frame stored in pieces, with
// the sample cap applied in steps, gives the store that whole frames give.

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

// One message of 40 eight-bit signals at every bit position from 0 to 39, overlapping.
QByteArray wideMessage()
{
    QByteArray dbc = "BO_ 256 W: 8 E\n";
    for (int s = 0; s < 40; ++s)
        dbc += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s) + "|8@1+ (1,0) [0|0] \"\" E\n";
    return dbc;
}

void compareStores(const WaveDatabase &got, const WaveDatabase &want)
{
    QCOMPARE(got.keys(), want.keys());
    QCOMPARE(got.sampleCount(), want.sampleCount());
    for (const QString &key : want.keys()) {
        const WaveSeries &a = *got.series(key);
        const WaveSeries &b = *want.series(key);
        QCOMPARE(a.size(), b.size());
        for (qint64 i = 0; i < b.size(); ++i) {
            QCOMPARE(a.at(i).timeMs, b.at(i).timeMs);
            QCOMPARE(a.at(i).value, b.at(i).value);
        }
    }
    QCOMPARE(got.gaps().size(), want.gaps().size());
}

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

    // Frames of 40 values stored a few at a time, and the cap (reached every few frames) applied a few series
    // at a time, give the store that whole frames give; each call takes at most what it was allowed.
    void framesStoredInPiecesEqualWholeFrames_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("pieces that split frames unevenly") << 7;
        QTest::newRow("a frame and more at a time") << 64;
    }

    void framesStoredInPiecesEqualWholeFrames()
    {
        QFETCH(int, piece);
        QTemporaryDir dir;
        DbcManager catalogue;
        QVERIFY(catalogue.loadDbc(writeFile(dir.filePath("wide.dbc"), wideMessage())));
        WaveDatabase whole;
        WaveDatabase pieces;
        whole.setSampleCap(300);
        pieces.setSampleCap(300);
        FrameStore wholeFrames(whole);
        FrameStore pieceFrames(pieces);
        int calls = 0;
        for (int f = 0; f < 60; ++f) {
            const quint64 payload = 0x0123456789ABCDEFull * quint64(f + 1);
            const quint8 *data = reinterpret_cast<const quint8 *>(&payload);
            const qint64 t = f < 30 ? f * 10 : f * 10 + 5000; // and a gap
            QVERIFY(wholeFrames.store(catalogue, 0x100, data, 8, t).decoded);
            const FrameStore::Stored first = pieceFrames.storeSome(catalogue, 0x100, data, 8, t, piece);
            QVERIFY(first.decoded);
            QCOMPARE(first.values, std::min(piece, 40));
            while (pieceFrames.pending()) {
                const int work = pieceFrames.storeMore(catalogue, piece);
                QVERIFY(work > 0 && work <= piece);
                ++calls;
            }
        }
        compareStores(pieces, whole);
        QVERIFY(whole.sampleCount() <= 300);
        QVERIFY(calls >= 60 * (40 / piece - 1));
    }

    // A frame left unfinished is finished by the next one, in order; one whose catalogue changed meanwhile
    // keeps what it stored and drops the rest, which named signals of the catalogue as it was.
    void anUnfinishedFrameIsFinishedFirstOrDroppedWithItsCatalogue()
    {
        QTemporaryDir dir;
        DbcManager catalogue;
        QVERIFY(catalogue.loadDbc(writeFile(dir.filePath("wide.dbc"), wideMessage())));
        WaveDatabase database;
        FrameStore frames(database);
        QCOMPARE(frames.storeSome(catalogue, 0x100, kFrame, 8, 10, 5).values, 5);
        QVERIFY(frames.pending());
        QVERIFY(frames.store(catalogue, 0x100, kFrame, 8, 20).decoded);
        QVERIFY(!frames.pending());
        QCOMPARE(database.sampleCount(), qint64(80));
        QCOMPARE(database.series("W.S39")->at(0).timeMs, qint64(10));
        QCOMPARE(database.droppedSamples(), qint64(0));

        QCOMPARE(frames.storeSome(catalogue, 0x100, kFrame, 8, 30, 5).values, 5);
        QVERIFY(catalogue.loadDbc(writeFile(dir.filePath("two.dbc"), kTwoSignals)));
        QCOMPARE(frames.storeMore(catalogue, 100), 0);
        QVERIFY(!frames.pending());
        QCOMPARE(database.sampleCount(), qint64(85));
        QCOMPARE(database.series("W.S4")->lastTime(), qint64(30));
        QCOMPARE(database.series("W.S5")->lastTime(), qint64(20));
    }
};

QTEST_MAIN(FrameStoreTest)
#include "FrameStoreTest.moc"
